// RedisCluster over scripted Sentinels that name real redis-server processes as the master.
// The real Sentinel failover runs in sentinel_failover_suite_test.cpp and
// failover_loss_suite_test.cpp.
#include "redis/redis_cluster.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/c_boundary.h"
#include "redis/fake_sentinel.h"
#include "redis/null_data_check.h"
#include "redis/test_text.h"
#include "support/redis_server.h"

namespace korvelan::redis {
namespace {

using testing::FakeSentinel;
using testing::RedisServer;
using testing::RedisServerOptions;
using testing::RespPeer;
using testing::ScopedEnv;
using testing::U16;
using testing::U8;

using detail::kAllOnes;
constexpr char16_t kNoMaster[] = u"not even one alive single instance of redis";

// A real server that a scripted Sentinel names, and a client made through that Sentinel.
struct NamedMaster {
  explicit NamedMaster(FakeSentinel::Subscribe subscribe = FakeSentinel::Subscribe::kAccept)
      : sentinel(subscribe, server.endpoint()) {}
  RedisServer server;
  FakeSentinel sentinel;
  RedisCluster client{u"group", {sentinel.sentinel()}, u"", 2};
};

// The key's text through the client, or "(failed)".
std::u16string ValueOf(RedisCluster& client, const std::u16string& key) {
  std::u16string value;
  bool isNil = true;
  return client.getString(key, value, isNil) ? value : u"(failed)";
}

// The port was just reported free, so with nothing listening there a connect is refused at once
// and the tests need not wait for a time-out.
std::shared_ptr<RedisSentinel> DeadSentinel() {
  return std::make_shared<RedisSentinel>(
      u"127.0.0.1:" + U16(std::to_string(testing::FreeLoopbackPort())), u"group", 2);
}

TEST(RedisCluster, EmptyListNeverHasAMaster) {
  // With the variable unset, cmdParams adds no -noini. A "0" inherited from the environment would
  // change the text expected at the end.
  ScopedEnv byIni("VELMORBYINI", std::nullopt);
  RedisCluster client(u"group", {}, u"", 6);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(), kNoMaster);
  std::u16string value;
  bool isNil = false;
  // Without a master each call has to report failure in its own return type: false, nullptr, all
  // ones or 0.0.
  EXPECT_FALSE(client.getString(u"k", value, isNil));
  EXPECT_EQ(client.getStringRef(u"k"), nullptr);
  EXPECT_EQ(client.appendBinary(u"k", "x", 1), kAllOnes);
  EXPECT_EQ(client.lastCommandDuration(), 0.0);
  EXPECT_EQ(client.accDurationGet(), 0.0);
  client.accDurationReset();
  EXPECT_EQ(client.lastError(), kNoMaster);
  EXPECT_EQ(client.cmdParams(), u"-rn group -rr 6");
}

TEST(RedisCluster, AllSentinelsDownLeavesTheLastSentinelsText) {
  auto first = DeadSentinel();
  auto last = DeadSentinel();
  RedisCluster client(u"group", {first, last}, u"", 2);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(), u"sentinel: 127.0.0.1: Connection refused");
  int64_t value = 0;
  EXPECT_FALSE(client.incrKey(u"c", value));
  EXPECT_EQ(client.lastCommandDuration(), 0.0);
}

TEST(RedisCluster, WorksThroughTheFirstSentinelThatAnswers) {
  RedisServer server;
  FakeSentinel answering;
  answering.name(server.endpoint());
  RedisCluster client(u"group", {DeadSentinel(), answering.sentinel()}, u"", 2);
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.setString(u"k", u"v", 0, false));
  EXPECT_EQ(server.command({"GET", "k"}).text, "v");
  // The dead Sentinel's text belongs to no failure of the call, which succeeded.
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_EQ(std::u16string(client.getStringRef(u"k")), u"v");
  EXPECT_EQ(answering.lookups(), 1);
}

TEST(RedisCluster, FirstNamedMasterDecidesEvenWhenUnreachable) {
  FakeSentinel first;
  first.name("127.0.0.1:" + std::to_string(testing::FreeLoopbackPort()));
  RedisServer server;
  FakeSentinel second;
  second.name(server.endpoint());
  RedisCluster client(u"group", {first.sentinel(), second.sentinel()}, u"", 2);
  EXPECT_FALSE(client.connected());
  // The "redissingle" prefix shows that the text comes from the connection to the named master and
  // not from a Sentinel.
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: Connection refused");
  // The second Sentinel names a live server but is not asked: the search ends at the first
  // Sentinel that names a master, even when connecting to that master fails.
  EXPECT_EQ(second.lookups(), 0);
}

TEST(RedisCluster, MasterAddressWithoutAPortGivesNoMaster) {
  FakeSentinel sentinel;
  // The lookup itself succeeds, since two bulks are a valid reply. Only the port "abc" cannot be
  // read, so the client ends up with its own no-master text and no text from a connection.
  sentinel.name("10.0.0.1:abc");
  RedisCluster client(u"group", {sentinel.sentinel()}, u"", 2);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(), kNoMaster);
}

TEST(RedisCluster, ErrorTextOnTheMasterBringsOneReconnectAndOneRepeat) {
  RedisServer server;
  FakeSentinel sentinel;
  sentinel.name(server.endpoint());
  RedisCluster client(u"group", {sentinel.sentinel()}, u"", 2);
  ASSERT_TRUE(client.setString(u"k", u"first", 0, true));
  EXPECT_EQ(sentinel.lookups(), 1);
  // The refusal leaves an error text on the master. That text makes the cluster look the master up
  // again, which is lookup 2, and run the set once more. The repeat meets the same existing key,
  // so its text is the one that remains.
  EXPECT_FALSE(client.setString(u"k", u"second", 0, true));
  EXPECT_EQ(sentinel.lookups(), 2);
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: the key is already exists");
  EXPECT_EQ(server.command({"GET", "k"}).text, "first");
  // A failure without text (a missing key for an append) is not repeated.
  EXPECT_EQ(client.appendBinary(u"absent", "x", 1), kAllOnes);
  EXPECT_EQ(sentinel.lookups(), 2);
}

TEST(RedisCluster, LostConnectionIsRepairedWithinTheNextCall) {
  RedisServer server;
  FakeSentinel sentinel;
  sentinel.name(server.endpoint());
  RedisCluster client(u"group", {sentinel.sentinel()}, u"", 2);
  ASSERT_TRUE(client.setNum(u"n", 41, 0, false));
  // Cuts the client's connection from the server's side while the client still counts itself
  // connected. The reply is the number of connections closed, and the one that sends the command
  // is skipped by default.
  ASSERT_GE(server.command({"CLIENT", "KILL", "TYPE", "normal"}).integer, 1);
  int64_t value = 0;
  // The first attempt fails on the dead connection, lookup 2 names the same server again, and the
  // repeat counts 41 up to 42. A 43 would mean that the increment had been applied twice.
  EXPECT_TRUE(client.incrKey(u"n", value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_EQ(sentinel.lookups(), 2);
}

TEST(RedisCluster, FollowsTheSentinelToANewMaster) {
  RedisServer oldMaster;
  RedisServer newMaster;
  FakeSentinel sentinel;
  sentinel.name(oldMaster.endpoint());
  RedisCluster client(u"group", {sentinel.sentinel()}, u"", 2);
  ASSERT_TRUE(client.setString(u"k", u"old", 0, false));
  const double before = client.accDurationGet();
  EXPECT_GT(before, 0.0);
  // The new name has to be in place before the old master stops, because the next call does its
  // lookup at once and would otherwise be sent back to the stopped server.
  sentinel.name(newMaster.endpoint());
  oldMaster.stop();
  EXPECT_TRUE(client.setString(u"k", u"new", 0, false));
  EXPECT_EQ(newMaster.command({"GET", "k"}).text, "new");
  // The new master measures from its own connect.
  EXPECT_GT(client.accDurationGet(), 0.0);
  // The sum takes in the last command as well, so it can equal that command's duration but not
  // fall below it.
  EXPECT_GE(client.accDurationGet(), client.lastCommandDuration());
}

TEST(RedisCluster, DurationOperationsReconnectButNeverRepeat) {
  RedisServer server;
  FakeSentinel sentinel;
  RedisCluster client(u"group", {sentinel.sentinel()}, u"", 2);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(sentinel.lookups(), 1);
  // Asking for a duration without a master starts a search, here in vain: lookup 2 gets nil again
  // and the answer is 0.0.
  EXPECT_EQ(client.lastCommandDuration(), 0.0);
  EXPECT_EQ(sentinel.lookups(), 2);
  sentinel.name(server.endpoint());
  EXPECT_GT(client.accDurationGet(), 0.0);  // the handshake of the new master
  EXPECT_TRUE(client.connected());
  client.accDurationReset();
  EXPECT_EQ(client.accDurationGet(), 0.0);
  // The three lookups are the constructor's, lastCommandDuration's and that of the first
  // accDurationGet. The reset and the second accDurationGet already had a master and added none.
  EXPECT_EQ(sentinel.lookups(), 3);
  // connected, lastError and cmdParams never look for a master.
  sentinel.name("");
  // With the server gone and the Sentinel answering nil, a fresh check would have to give false.
  // The true below is the last known state, not a probe of the server.
  server.stop();
  EXPECT_TRUE(client.connected());
  client.lastError();
  client.cmdParams();
  EXPECT_EQ(sentinel.lookups(), 3);
}

TEST(RedisCluster, CmdParamsNumbersTheSentinelsByPlace) {
  ScopedEnv byIni("VELMORBYINI", "0");
  auto a = std::make_shared<RedisSentinel>(u"10.0.0.3:26379", u"group", 7);
  // This address has no port, so the Sentinel stays unconfigured and prints as ":0".
  auto b = std::make_shared<RedisSentinel>(u"nowhere", u"group", 7);
  auto c = std::make_shared<RedisSentinel>(u"10.0.0.7:26380", u"group", 7);
  RedisCluster client(u"group", {a, b, c}, u"pw", 7);
  // The digit in -r0, -r1 and -r2 is the place in the list. The unconfigured Sentinel keeps its
  // number, so the third stays -r2 and does not move up to -r1.
  EXPECT_EQ(client.cmdParams(),
            u"-rn group -r0 10.0.0.3:26379 -r1 :0 -r2 10.0.0.7:26380 -rp pw -rr 7 -noini");
}

TEST(RedisCluster, PasswordGoesToEveryMaster) {
  RedisServerOptions options;
  options.password = "pw";
  RedisServer server(options);
  FakeSentinel sentinel;
  sentinel.name(server.endpoint());
  RedisCluster client(u"group", {sentinel.sentinel()}, u"pw", 2);
  EXPECT_TRUE(client.setString(u"k", u"v", 0, false));
  RedisCluster wrong(u"group", {sentinel.sentinel()}, u"bad", 2);
  EXPECT_FALSE(wrong.connected());
  // The text passes on the server's refusal but must not show the password that was tried.
  EXPECT_EQ(wrong.lastError().find(u"bad"), std::u16string::npos);
  EXPECT_NE(wrong.lastError().find(u"WRONGPASS"), std::u16string::npos);
}

// A planned failover: the old master still takes writes until the Sentinels demote it, and they
// are lost then. The announcement moves the client before its next command.
TEST(RedisCluster, AnnouncedSwitchMovesToTheNewMasterBeforeTheNextCommand) {
  NamedMaster m;
  RedisServer& oldMaster = m.server;
  FakeSentinel& sentinel = m.sentinel;
  RedisCluster& client = m.client;
  RedisServer newMaster;
  ASSERT_TRUE(client.setString(u"k", u"old", 0, false));
  EXPECT_EQ(sentinel.subscriptions(1), 1);
  sentinel.announce("other-group", newMaster.endpoint());
  sentinel.name(oldMaster.endpoint());
  EXPECT_TRUE(client.setString(u"k", u"still old", 0, false));
  EXPECT_EQ(sentinel.lookups(), 1);
  sentinel.announce("group", newMaster.endpoint());
  EXPECT_TRUE(client.setString(u"k", u"new", 0, false));
  // The client goes to the address announced, without a lookup.
  EXPECT_EQ(sentinel.lookups(), 1);
  EXPECT_EQ(oldMaster.command({"GET", "k"}).text, "still old");
  EXPECT_EQ(newMaster.command({"GET", "k"}).text, "new");
  EXPECT_EQ(client.lastError(), u"");
  // The subscription outlives the switch: no second one, and no further lookups.
  EXPECT_EQ(ValueOf(client, u"k"), u"new");
  EXPECT_EQ(sentinel.lookups(), 1);
  EXPECT_EQ(sentinel.subscriptions(1), 1);
}

// Whatever a Sentinel does with the subscription, the client works as it would without one, and
// a subscription that ended is made again by later commands, after a back-off, without a
// reconnect or a lookup; one that stands is left alone.
TEST(RedisCluster, SentinelWithoutAnnouncementsLeavesTheClientWorking) {
  struct Case {
    const char* name;
    FakeSentinel::Subscribe subscribe;
    bool drop;               // the Sentinel closes the subscription after the first command
    int subscriptionsLater;  // after more commands
  } cases[] = {
      {"refused", FakeSentinel::Subscribe::kRefuse, false, 2},
      {"answered otherwise", FakeSentinel::Subscribe::kOtherAnswer, false, 2},
      {"never answered", FakeSentinel::Subscribe::kSilent, false, 1},
      {"dropped", FakeSentinel::Subscribe::kAccept, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamedMaster m(c.subscribe);
    RedisServer& server = m.server;
    FakeSentinel& sentinel = m.sentinel;
    RedisCluster& client = m.client;
    ASSERT_TRUE(client.setString(u"k", u"v", 0, false));
    ASSERT_EQ(sentinel.subscriptions(1), 1);
    if (c.drop) sentinel.dropConnections();
    int64_t value = 0;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(client.incrKey(u"n", value));
      EXPECT_EQ(value, i + 1);
    }
    // Each round waits 50 ms for a subscription to come in (subscriptions()).
    for (int i = 0; i < 40 && sentinel.subscriptions(0) < c.subscriptionsLater; ++i) {
      EXPECT_TRUE(client.incrKey(u"n", value));
    }
    EXPECT_EQ(sentinel.subscriptions(c.subscriptionsLater), c.subscriptionsLater);
    EXPECT_EQ(client.lastError(), u"");
    EXPECT_EQ(sentinel.lookups(), 1);
    ASSERT_GE(server.command({"CLIENT", "KILL", "TYPE", "normal"}).integer, 1);
    EXPECT_TRUE(client.setString(u"k", u"after", 0, false));
    EXPECT_EQ(sentinel.lookups(), 2);
    EXPECT_EQ(server.command({"GET", "k"}).text, "after");
  }
}

// A Sentinel that has not learnt of a failover yet names the old master, which by then may be a
// replica: it names no master, and the next Sentinel is asked in the same pass.
TEST(RedisCluster, SentinelNamingAReplicaIsPassedOver) {
  RedisServer master;
  RedisServerOptions asReplica;
  asReplica.extraArgs = {"--replicaof", "127.0.0.1", std::to_string(master.port())};
  RedisServer replica(asReplica);
  FakeSentinel stale;
  stale.name(replica.endpoint());
  FakeSentinel current;
  current.name(master.endpoint());
  RedisCluster client(u"group", {stale.sentinel(), current.sentinel()}, u"", 2);
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.setString(u"k", u"v", 0, false)) << U8(client.lastError());
  EXPECT_EQ(master.command({"GET", "k"}).text, "v");
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_EQ(stale.lookups(), 1);
  EXPECT_EQ(current.lookups(), 1);
  // Any Sentinel may lead a failover: each has a subscription.
  EXPECT_EQ(current.subscriptions(1), 1);
  EXPECT_EQ(stale.subscriptions(1), 1);

  // Only replicas named: no master at all.
  RedisCluster none(u"group", {stale.sentinel()}, u"", 2);
  EXPECT_FALSE(none.connected());
  EXPECT_EQ(none.lastError(), kNoMaster);
  EXPECT_EQ(ValueOf(none, u"k"), u"(failed)");
}

// ROLE decides only on a replica's answer: an error or any other answer counts as a master.
TEST(RedisCluster, MasterThatAnswersRoleOtherwiseCountsAsMaster) {
  for (const std::string role : {"-ERR unknown command 'ROLE'\r\n", "+OK\r\n",
                                 "*1\r\n$6\r\nmaster\r\n", "*0\r\n", "*1\r\n:1\r\n"}) {
    SCOPED_TRACE(role);
    RespPeer server([&](const std::vector<std::string>& args) -> std::string {
      if (args[0] == "ROLE") return role;
      if (args[0] == "GET") return RespPeer::Bulk("v");
      return "+OK\r\n";
    });
    FakeSentinel sentinel;
    sentinel.name("127.0.0.1:" + std::to_string(server.port()));
    RedisCluster client(u"group", {sentinel.sentinel()}, u"", 2);
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.lastError(), u"");
    EXPECT_EQ(ValueOf(client, u"k"), u"v");
    EXPECT_EQ(sentinel.lookups(), 1);
  }
}

TEST(RedisCluster, NullDataWithASizeIsRefusedWithoutAReconnect) {
  NamedMaster m;
  ASSERT_TRUE(m.client.setString(u"k", u"kept", 0, false));
  testing::ExpectNullDataRefused(m.client);
  EXPECT_EQ(m.server.command({"GET", "k"}).text, "kept");
  EXPECT_EQ(m.sentinel.lookups(), 1);
}

}  // namespace
}  // namespace korvelan::redis

namespace korvelan::redis {
namespace {

using testing::ReplyDroppingProxy;
using testing::RespReply;

bool Contains(const std::u16string& text, const std::u16string& part) {
  return text.find(part) != std::u16string::npos;
}

// A real server behind a proxy that can drop a reply after the server ran the command, named by
// a scripted Sentinel.
struct ProxiedMaster {
  RedisServer server;
  ReplyDroppingProxy proxy{server.port()};
  FakeSentinel sentinel{FakeSentinel::Subscribe::kAccept, proxy.endpoint()};
  RedisCluster client{u"group", {sentinel.sentinel()}, u"", 2};
};

// A command whose reply was lost after the server ran it is repeated only when running it twice
// leaves the server as once would; otherwise the call fails and says that the outcome is unknown.
TEST(RedisCluster, LostReplyIsRepeatedOnlyWhereARepeatChangesNothing) {
  struct Case {
    const char* name;
    const char* command;  // whose reply the proxy drops
    bool (*call)(RedisCluster&);
    bool repeated;
    std::vector<std::string> check;  // a command on the server afterwards
    std::string expected;            // its text reply, or integer as text
  } cases[] = {
      {"APPEND",
       "APPEND",
       [](RedisCluster& c) { return c.appendBinary(u"a", "BBBB", 4) != kAllOnes; },
       false,
       {"GET", "a"},
       "AAAABBBB"},
      {"INCR",
       "INCR",
       [](RedisCluster& c) {
         int64_t value = 0;
         return c.incrKey(u"n", value);
       },
       false,
       {"GET", "n"},
       "1"},
      {"SET NX",
       "SET",
       [](RedisCluster& c) { return c.setString(u"nx", u"mine", 0, true); },
       false,
       {"GET", "nx"},
       "mine"},
      {"SET",
       "SET",
       [](RedisCluster& c) { return c.setString(u"s", u"v", 0, false); },
       true,
       {"GET", "s"},
       "v"},
      {"GET",
       "GET",
       [](RedisCluster& c) {
         std::u16string value;
         bool isNil = false;
         return c.getString(u"a", value, isNil) && value == u"AAAA";
       },
       true,
       {"GET", "a"},
       "AAAA"},
      {"DEL", "DEL", [](RedisCluster& c) { return c.delKey(u"a"); }, true, {"EXISTS", "a"}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxiedMaster m;
    ASSERT_TRUE(m.server.command({"SET", "a", "AAAA"}).ok());
    ASSERT_TRUE(m.client.connected());
    m.proxy.dropReplyTo(c.command);
    EXPECT_EQ(c.call(m.client), c.repeated);
    EXPECT_EQ(m.proxy.dropped(), 1);
    const RespReply after = m.server.command(c.check);
    EXPECT_EQ(after.type == RespReply::Type::kInteger ? std::to_string(after.integer) : after.text,
              c.expected);
    EXPECT_EQ(Contains(m.client.lastError(), u"outcome is unknown"), !c.repeated)
        << U8(m.client.lastError());
    // The client goes on, on a new connection.
    EXPECT_TRUE(m.client.setString(u"later", u"x", 0, false));
  }
}

// A Sentinel that announces a switch and then hangs up: the announcement still counts.
TEST(RedisCluster, AnnouncementBeforeAHangUpCounts) {
  NamedMaster m;
  RedisServer newMaster;
  ASSERT_TRUE(m.client.setString(u"k", u"old", 0, false));
  ASSERT_EQ(m.sentinel.subscriptions(1), 1);
  m.sentinel.announce("group", newMaster.endpoint());
  m.sentinel.dropConnections();
  EXPECT_TRUE(m.client.setString(u"k", u"new", 0, false));
  EXPECT_EQ(newMaster.command({"GET", "k"}).text, "new");
  EXPECT_EQ(m.server.command({"GET", "k"}).text, "old");
}

// The error text is the latest operation's: a Sentinel that failed before the one that named
// the master leaves nothing behind a success, nor in front of the master's own reason.
TEST(RedisCluster, ErrorTextIsTheLatestOperations) {
  RedisServer server;
  FakeSentinel answering;
  answering.name(server.endpoint());
  RedisCluster client(u"group", {DeadSentinel(), answering.sentinel()}, u"", 2);
  ASSERT_TRUE(client.setString(u"k", u"v", 0, true));
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_FALSE(client.setString(u"k", u"again", 0, true));
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: the key is already exists");
  EXPECT_TRUE(client.setString(u"k", u"over", 0, false));
  EXPECT_EQ(client.lastError(), u"");
}

// From a failover leader's choice of a replica on, nothing goes to the old master: commands
// wait for the new master's announcement and go there, or for an abort and go on with the old
// one; when neither comes within the time-out, the command fails unsent.
TEST(RedisCluster, FailoverInProgressHoldsCommands) {
  enum class Then { kSwitch, kAbort, kNothing, kOtherGroup };
  struct Case {
    const char* name;
    Then then;
    bool ok;
    const char* landsOn;  // "old", "new" or "" (nowhere)
  } cases[] = {
      {"switch", Then::kSwitch, true, "new"},
      {"abort", Then::kAbort, true, "old"},
      {"nothing", Then::kNothing, false, ""},
      {"another group's", Then::kOtherGroup, true, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamedMaster m;
    RedisServer newMaster;
    ASSERT_TRUE(m.client.setString(u"before", u"1", 0, false));
    ASSERT_EQ(m.sentinel.subscriptions(1), 1);
    m.sentinel.announceSelected(c.then == Then::kOtherGroup ? "other" : "group",
                                newMaster.endpoint());
    // The announcement that ends the failover comes while the command is held.
    std::thread sentinel([&] {
      testing::SleepMs(300);
      if (c.then == Then::kSwitch) m.sentinel.announce("group", newMaster.endpoint());
      if (c.then == Then::kAbort) m.sentinel.announceAbort("group");
    });
    const bool ok = m.client.setString(u"k", u"v", 0, false);
    sentinel.join();
    EXPECT_EQ(ok, c.ok) << U8(m.client.lastError());
    EXPECT_EQ(m.server.command({"EXISTS", "k"}).integer, std::string(c.landsOn) == "old");
    EXPECT_EQ(newMaster.command({"EXISTS", "k"}).integer, std::string(c.landsOn) == "new");
    if (!c.ok) {
      EXPECT_EQ(m.client.lastError(),
                u"a failover is in progress: the command was held for the time-out and not sent");
    }
    // The next command goes through, to the master that the Sentinel names.
    EXPECT_TRUE(m.client.setString(u"after", u"1", 0, false)) << U8(m.client.lastError());
  }
}

}  // namespace
}  // namespace korvelan::redis
