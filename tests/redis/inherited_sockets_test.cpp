// The client's sockets stay out of the programs that the caller starts: a child that lists its
// open descriptors after exec shows none of them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "redis/fake_sentinel.h"
#include "redis/redis_cluster.h"
#include "redis/redis_single.h"
#include "support/redis_server.h"

namespace korvelan::redis {
namespace {

using testing::FakeSentinel;
using testing::RedisServer;

// "socket:[inode]" of every socket among the open descriptors that /proc/<pid>/fd lists.
std::set<std::string> SocketsIn(const std::string& listing) {
  std::set<std::string> sockets;
  for (size_t at = listing.find("socket:["); at != std::string::npos;
       at = listing.find("socket:[", at + 1)) {
    sockets.insert(listing.substr(at, listing.find(']', at) + 1 - at));
  }
  return sockets;
}

std::string OwnDescriptors() {
  std::string listing;
  DIR* dir = ::opendir("/proc/self/fd");
  while (const dirent* entry = ::readdir(dir)) {
    char target[256];
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n > 0) listing.append(target, static_cast<size_t>(n)).append("\n");
  }
  ::closedir(dir);
  return listing;
}

// What `ls -l /proc/self/fd` prints in a child made by fork and exec.
std::string ChildDescriptors() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execlp("ls", "ls", "-l", "/proc/self/fd", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string listing;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) listing.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return listing;
}

TEST(InheritedSockets, ChildrenSeeNoneOfTheClientsSockets) {
  RedisServer server;
  FakeSentinel sentinel;
  sentinel.name(server.endpoint());
  const std::set<std::string> before = SocketsIn(OwnDescriptors());

  RedisSingle single(server.endpoint16(), u"", 2);
  RedisCluster cluster(u"group", {sentinel.sentinel()}, u"", 2);
  ASSERT_TRUE(single.connected());
  ASSERT_TRUE(cluster.connected());
  std::set<std::string> clients;
  for (const std::string& socket : SocketsIn(OwnDescriptors())) {
    if (before.count(socket) == 0) clients.insert(socket);
  }
  // The single server's connection, the master's and the subscription to the Sentinel.
  EXPECT_GE(clients.size(), 3u);

  const std::string child = ChildDescriptors();
  ASSERT_NE(child.find("->"), std::string::npos) << child;
  for (const std::string& socket : SocketsIn(child)) {
    EXPECT_EQ(clients.count(socket), 0u) << socket << " reached the child:\n" << child;
  }
}

}  // namespace
}  // namespace korvelan::redis
