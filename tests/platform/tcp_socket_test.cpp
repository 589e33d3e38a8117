// The close-on-exec TCP connect against hiredis's own (the same outcome and the same texts), and
// writes that fail on a peer that has gone without raising SIGPIPE, and waits that signals do
// not cut short.
#include "platform/tcp_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/redis_server.h"

namespace korvelan::platform {
namespace {

using testing::BlackHole;
using testing::RedisServer;

// hiredis's error text for the same connection, empty when it connects.
std::string HiredisOutcome(const std::string& host, int port, const timeval& timeout) {
  redisContext* c = redisConnectWithTimeout(host.c_str(), port, timeout);
  std::string text = c->err != 0 ? c->errstr : "";
  redisFree(c);
  return text;
}

TEST(TcpSocket, FailsAsHiredisDoes) {
  const int refused = testing::FreeLoopbackPort();
  BlackHole hole;
  struct Case {
    std::string host;
    int port;
    timeval timeout;
  } cases[] = {
      {"127.0.0.1", refused, {2, 0}},
      {"localhost", refused, {2, 0}},
      {"::1", refused, {2, 0}},
      {"", 0, {2, 0}},
      {"", -5, {2, 0}},
      {"no-such-host.invalid", 6379, {2, 0}},
      {"127.0.0.1", -5, {2, 0}},
      {"127.0.0.1", 99999, {2, 0}},
      {"127.0.0.1", 100000 + refused, {2, 0}},  // the port text is cut to five characters
      {"127.0.0.1", hole.port(), {1, 0}},
      {"127.0.0.1", hole.port(), {0, 200000}},
      {"127.0.0.1", refused, {0, 1000001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    const std::string expected = HiredisOutcome(c.host, c.port, c.timeout);
    ASSERT_FALSE(expected.empty());
    std::string error = "stale";
    EXPECT_EQ(ConnectTcp(c.host, c.port, c.timeout, error), -1);
    EXPECT_EQ(error, expected);
  }
}

TEST(TcpSocket, GivesABlockingCloseOnExecSocketWithoutDelay) {
  RedisServer server;
  for (const timeval timeout : {timeval{2, 0}, timeval{-1, 0}}) {
    std::string error = "stale";
    const int fd = ConnectTcp("127.0.0.1", server.port(), timeout, error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    // hiredis takes it over and talks on it.
    redisContext* c = redisConnectFd(fd);
    auto* reply = static_cast<redisReply*>(redisCommand(c, "PING"));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply->str, reply->len), "PONG");
    freeReplyObject(reply);
    redisFree(c);
  }
}

TEST(TcpSocket, WriteToAPeerThatHasGoneFailsWithoutASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::close(pair[1]);
  int error = 0;
  // With the default action, a SIGPIPE would end the test here.
  EXPECT_FALSE(SendAll(pair[0], "x", 1, error));
  EXPECT_EQ(error, EPIPE);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  ::close(pair[0]);
}

// Signals that keep coming to the connecting thread do not end the connect before its time-out.
TEST(TcpSocket, SignalsDoNotEndAConnectEarly) {
  BlackHole hole;
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);  // no SA_RESTART
  const pthread_t self = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    for (int i = 0; i < 100 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) ::pthread_kill(self, SIGUSR1);
    }
  });
  std::string error;
  const int fd = ConnectTcp("127.0.0.1", hole.port(), timeval{1, 0}, error);
  done = true;
  signaller.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(error, "Connection timed out");
}

}  // namespace
}  // namespace korvelan::platform
