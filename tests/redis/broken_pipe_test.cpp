// A large write on a connection that the server has closed, or closes while it is under way,
// runs into EPIPE, and a plain write() would raise SIGPIPE, whose default action ends the
// process. The client must fail the call with the connection's text and reconnect on the next
// one, and leave the process's disposition, the thread's mask and its pending signals as they
// were.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "kvlredis.h"
#include "platform/process.h"
#include "redis/fake_sentinel.h"
#include "redis/resp_peer.h"
#include "redis/test_text.h"
#include "support/redis_server.h"

namespace korvelan::redis {
namespace {

using testing::FakeSentinel;
using testing::RedisServer;
using testing::RedisServerOptions;
using testing::RespPeer;
using testing::ScopedEnv;
using testing::U8;

const std::string& Big() {
  static const std::string bytes(4 << 20, 'x');
  return bytes;
}

int32_t SetBig(void* h) { return kvlRedisSetBinary(h, u"big", Big().data(), Big().size(), 0, 0); }

// True when no connection of this process shows in the server's client list.
bool Dropped(const RedisServer& server) {
  const std::string name = platform::ProcessBaseName() + "-" + std::to_string(::getpid());
  return server.command({"CLIENT", "LIST"}).text.find("name=" + name + " ") == std::string::npos;
}

// The failed call left the connection's own text, and a client marked as not connected, which
// reconnects on the next call.
void ExpectConnectionLost(void* h) {
  const std::string error = U8(kvlRedisLastEror(h));
  EXPECT_TRUE(error == "redissingle: host: 127.0.0.1, error: Broken pipe" ||
              error == "redissingle: host: 127.0.0.1, error: Connection reset by peer")
      << error;
  EXPECT_EQ(kvlRedisConnected(h), 0);
}

// The calling thread's SIGPIPE state, which the caller may have set up in any way.
struct PipeState {
  bool blocked = false;
  bool pending = false;
  bool operator==(const PipeState&) const = default;
};

PipeState Now() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigset_t pending;
  sigpending(&pending);
  return {sigismember(&mask, SIGPIPE) == 1, sigismember(&pending, SIGPIPE) == 1};
}

void ExpectUntouched(const PipeState& before) {
  EXPECT_TRUE(Now() == before);
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

// Runs f on a thread of its own whose SIGPIPE is let through, blocked, or blocked with one
// already pending, and hands it that state.
template <class F>
void ForEachCallerState(F&& f) {
  for (const PipeState state :
       {PipeState{false, false}, PipeState{true, false}, PipeState{true, true}}) {
    SCOPED_TRACE(std::string(state.blocked ? "blocked" : "let through") +
                 (state.pending ? ", one pending" : ""));
    std::thread([&] {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      if (state.blocked) pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      if (state.pending) pthread_kill(pthread_self(), SIGPIPE);
      f(state);
      if (state.pending) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe, nullptr, &zero);
      }
    }).join();
  }
}

// What the server did to the client's connection.
enum class Closing { kKilled, kIdleTimeout };

struct Case {
  const char* name;
  Closing closing;
};
const Case kCases[] = {{"server killed", Closing::kKilled},
                       {"idle client dropped", Closing::kIdleTimeout}};

RedisServerOptions OptionsFor(Closing closing) {
  RedisServerOptions options;
  if (closing == Closing::kIdleTimeout) options.extraArgs = {"--timeout", "1"};
  return options;
}

// Closes the client's connection from the server's side.
void Close(RedisServer& server, Closing closing) {
  if (closing == Closing::kKilled) {
    server.stop();
  } else {
    ASSERT_TRUE(testing::WaitUntil([&] { return Dropped(server); }, std::chrono::seconds(30)));
  }
}

TEST(BrokenPipe, SingleServerFailsOneCallThenReconnects) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ForEachCallerState([&](const PipeState& before) {
      RedisServer server(OptionsFor(c.closing));
      ScopedEnv host("VELMORREDISHOST", server.endpoint());
      ScopedEnv group("VELMORREDISCLUSTERNAME", std::nullopt);
      void* h = kvlRedisCreate();
      ASSERT_EQ(kvlRedisSetString(h, u"k", u"v", 0, 0), 1);
      Close(server, c.closing);
      EXPECT_EQ(SetBig(h), 0);
      ExpectConnectionLost(h);
      ExpectUntouched(before);
      if (!server.running()) server.start();
      EXPECT_EQ(SetBig(h), 1) << U8(kvlRedisLastEror(h));
      EXPECT_EQ(server.command({"STRLEN", "big"}).integer, static_cast<long long>(Big().size()));
      kvlRedisDelete(h);
    });
  }
}

// The server goes away while the 4 MB are still being written: a scripted one that hangs up
// once the start of the value has arrived.
TEST(BrokenPipe, ServerGoneMidCommandFailsTheCallThenReconnects) {
  ForEachCallerState([&](const PipeState& before) {
    RespPeer peer([](const std::vector<std::string>&) -> std::string { return "+OK\r\n"; });
    peer.hangUpMidCommand();
    ScopedEnv host("VELMORREDISHOST", U8(peer.endpoint16()));
    ScopedEnv group("VELMORREDISCLUSTERNAME", std::nullopt);
    void* h = kvlRedisCreate();
    ASSERT_EQ(kvlRedisSetString(h, u"k", u"v", 0, 0), 1);
    EXPECT_EQ(SetBig(h), 0);
    ExpectConnectionLost(h);
    ExpectUntouched(before);
    EXPECT_EQ(SetBig(h), 1) << U8(kvlRedisLastEror(h));
    // A new connection, named again, carried the whole value.
    const std::vector<std::vector<std::string>> commands = peer.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2][0], "CLIENT");
    EXPECT_TRUE(commands.back() == (std::vector<std::string>{"SET", "big", Big()}));
    kvlRedisDelete(h);
  });
}

TEST(BrokenPipe, SentinelClientReconnectsAndRepeats) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RedisServer server(OptionsFor(c.closing));
    FakeSentinel sentinel;
    sentinel.name(server.endpoint());
    ScopedEnv host("VELMORREDISHOST", std::nullopt);
    ScopedEnv group("VELMORREDISCLUSTERNAME", "group");
    ScopedEnv first("VELMORREDISSENTINEL0", sentinel.endpoint());
    void* h = kvlRedisCreate();
    ASSERT_EQ(kvlRedisSetString(h, u"k", u"v", 0, 0), 1);
    Close(server, c.closing);
    if (c.closing == Closing::kKilled) {
      // The Sentinel still names the server that is gone: the repeat finds nobody.
      EXPECT_EQ(SetBig(h), 0);
      EXPECT_EQ(U8(kvlRedisLastEror(h)), "redissingle: host: 127.0.0.1, error: Connection refused");
      ExpectUntouched({});
      server.start();
    }
    EXPECT_EQ(SetBig(h), 1) << U8(kvlRedisLastEror(h));
    EXPECT_EQ(U8(kvlRedisLastEror(h)), "");
    EXPECT_EQ(server.command({"STRLEN", "big"}).integer, static_cast<long long>(Big().size()));
    ExpectUntouched({});
    kvlRedisDelete(h);
  }
}

}  // namespace
}  // namespace korvelan::redis
