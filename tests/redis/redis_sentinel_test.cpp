// RedisSentinel: address parsing, and lookups against scripted Sentinels and a real server.
#include "redis/redis_sentinel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "redis/resp_peer.h"
#include "redis/test_text.h"
#include "support/redis_server.h"

namespace korvelan::redis {
namespace {

using testing::RedisServer;
using testing::RespPeer;
using testing::U16;
using testing::U8;

// A blank or a plus sign before the digits is skipped and whatever follows them is dropped, so
// "h:1:2" has port 1. The highest port, 65535, is still accepted.
TEST(RedisSentinel, ReadsThePortUpToItsFirstNonDigit) {
  struct Case {
    const char16_t* text;
    const char16_t* address;
  } cases[] = {
      {u"h:26379", u"h:26379"}, {u"h:26379x", u"h:26379"}, {u"h: 26379", u"h:26379"},
      {u"h:1:2", u"h:1"},       {u"h:65535", u"h:65535"},  {u"h:+8", u"h:8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    RedisSentinel sentinel(c.text, u"group", 1);
    EXPECT_EQ(sentinel.address(), c.address);
    // The text names the host without its port, and its last part stays empty until a lookup has
    // failed.
    EXPECT_EQ(sentinel.lastError(), u"sentinel: h: ");
  }
}

// The exception type tells the cases apart: invalid_argument when no digits can be read,
// out_of_range when there is a number that cannot be a port.
TEST(RedisSentinel, PortThatIsNoNumberFailsConstruction) {
  EXPECT_THROW(RedisSentinel(u"h:", u"g", 1), std::invalid_argument);
  EXPECT_THROW(RedisSentinel(u"h:x1", u"g", 1), std::invalid_argument);
  EXPECT_THROW(RedisSentinel(u"h:-", u"g", 1), std::invalid_argument);
  // 4294967296 is 2^32 and would become 0 if cut to 32 bits; 2147483648 is one more than a 32-bit
  // int holds.
  EXPECT_THROW(RedisSentinel(u"h:4294967296", u"g", 1), std::out_of_range);
  EXPECT_THROW(RedisSentinel(u"h:2147483648", u"g", 1), std::out_of_range);
  // Numbers that are no TCP port would be cut to one that is ("71935" to 6399).
  for (const char16_t* text : {u"h:0", u"h:-5", u"h:65536", u"h:99999", u"h:71935"}) {
    SCOPED_TRACE(U8(text));
    EXPECT_THROW(RedisSentinel(text, u"g", 1), std::out_of_range);
  }
}

// A text without a colon counts as having no host, just like one that starts with the colon.
// Construction succeeds for all three, and the failure comes only with the lookup.
TEST(RedisSentinel, AddressWithoutHostIsUnconfigured) {
  for (const char16_t* text : {u"", u"h", u":26379"}) {
    SCOPED_TRACE(U8(text));
    RedisSentinel sentinel(text, u"group", 1);
    EXPECT_EQ(sentinel.lastError(), u"sentinel: : ");
    std::string result = "untouched";
    EXPECT_FALSE(sentinel.masterAddress(result));
    EXPECT_EQ(result, "untouched");
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(sentinel.lastError().rfind(u"sentinel: : ", 0), 0u);
  }
}

TEST(RedisSentinel, UnreachableSentinelFailsWithTheConnectionsText) {
  RedisSentinel sentinel(u"127.0.0.1:" + U16(std::to_string(testing::FreeLoopbackPort())), u"g", 1);
  std::string result = "untouched";
  EXPECT_FALSE(sentinel.masterAddress(result));
  EXPECT_EQ(result, "untouched");
  EXPECT_EQ(sentinel.lastError(), u"sentinel: 127.0.0.1: Connection refused");
}

TEST(RedisSentinel, ServerWithoutSentinelCommandFailsWithItsError) {
  // An ordinary server does not know the SENTINEL command, so its own error text has to reach the
  // caller. Only the beginning is compared, as the server adds more after the command name.
  RedisServer server;
  RedisSentinel sentinel(server.endpoint16(), u"g", 1);
  std::string result = "untouched";
  EXPECT_FALSE(sentinel.masterAddress(result));
  EXPECT_EQ(result, "untouched");
  EXPECT_EQ(sentinel.lastError().rfind(u"sentinel: 127.0.0.1: ERR unknown command 'SENTINEL'", 0),
            0u)
      << U8(sentinel.lastError());
}

TEST(RedisSentinel, AsksOnlyTheMasterAddressOnAConnectionOfItsOwn) {
  RespPeer peer([](const std::vector<std::string>&) {
    return "*2\r\n" + RespPeer::Bulk(" 10.0.0.1 ") + RespPeer::Bulk("6380");
  });
  // The group name goes out as UTF-8: the one UTF-16 unit 00fc becomes the two bytes c3 bc in the
  // command expected below.
  RedisSentinel sentinel(peer.endpoint16(), u"gr\u00fcppe", 1);
  std::string result;
  ASSERT_TRUE(sentinel.masterAddress(result));
  EXPECT_EQ(result, " 10.0.0.1 :6380");  // joined as given, nothing trimmed
  ASSERT_TRUE(sentinel.masterAddress(result));
  const auto commands = peer.commands();
  // Two lookups leave exactly two commands, so nothing is sent ahead of the question, such as a
  // greeting or a ping, and the second lookup asks again instead of reusing the first answer.
  ASSERT_EQ(commands.size(), 2u);
  for (const auto& command : commands) {
    EXPECT_EQ(command,
              (std::vector<std::string>{"SENTINEL", "get-master-addr-by-name", "gr\xc3\xbcppe"}));
  }
}

// Replies of the wrong shape, such as nil, a status or an array of another length, add no text, so
// the earlier "ERR first" remains. An array of two whose elements are not texts is reported as
// malformed.
TEST(RedisSentinel, RepliesThatNameNoMasterFail) {
  struct Case {
    const char* name;
    std::string reply;
    const char16_t* error;  // after a first lookup that failed with "ERR first"
  } cases[] = {
      {"error reply", "-ERR boom\r\n", u"sentinel: 127.0.0.1: ERR boom"},
      {"nil for an unknown group", "*-1\r\n", u"sentinel: 127.0.0.1: ERR first"},
      {"nil bulk", "$-1\r\n", u"sentinel: 127.0.0.1: ERR first"},
      {"array of three", "*3\r\n$1\r\na\r\n$1\r\nb\r\n$1\r\nc\r\n",
       u"sentinel: 127.0.0.1: ERR first"},
      {"empty array", "*0\r\n", u"sentinel: 127.0.0.1: ERR first"},
      {"status", "+OK\r\n", u"sentinel: 127.0.0.1: ERR first"},
      {"two integers", "*2\r\n:1\r\n:2\r\n",
       u"sentinel: 127.0.0.1: malformed master address reply"},
      {"nil elements", "*2\r\n$-1\r\n$-1\r\n",
       u"sentinel: 127.0.0.1: malformed master address reply"},
      {"nested arrays", "*2\r\n*1\r\n$1\r\na\r\n*0\r\n",
       u"sentinel: 127.0.0.1: malformed master address reply"},
      {"closed without reply", "", u"sentinel: 127.0.0.1: Server closed the connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler refers to this counter, which is declared before the peer and so outlives it.
    int calls = 0;
    RespPeer peer([&](const std::vector<std::string>&) {
      return calls++ == 0 ? std::string("-ERR first\r\n") : c.reply;
    });
    RedisSentinel sentinel(peer.endpoint16(), u"g", 1);
    std::string result = "untouched";
    // The first lookup gets "ERR first" and the second gets the row's reply; both must fail and
    // leave the result alone.
    EXPECT_FALSE(sentinel.masterAddress(result));
    EXPECT_FALSE(sentinel.masterAddress(result));
    EXPECT_EQ(result, "untouched");
    EXPECT_EQ(sentinel.lastError(), c.error);
  }
}

// A success does not clear the text, so a caller must go by the return value. RedisCluster, whose
// own text is empty after a success, cannot simply pass this one on.
TEST(RedisSentinel, SuccessKeepsAnEarlierErrorText) {
  int calls = 0;
  RespPeer peer([&](const std::vector<std::string>&) {
    return calls++ == 0 ? std::string("-ERR first\r\n")
                        : "*2\r\n" + RespPeer::Bulk("127.0.0.1") + RespPeer::Bulk("1");
  });
  RedisSentinel sentinel(peer.endpoint16(), u"g", 1);
  std::string result;
  EXPECT_FALSE(sentinel.masterAddress(result));
  EXPECT_TRUE(sentinel.masterAddress(result));
  EXPECT_EQ(result, "127.0.0.1:1");
  EXPECT_EQ(sentinel.lastError(), u"sentinel: 127.0.0.1: ERR first");
}

}  // namespace
}  // namespace korvelan::redis

namespace korvelan::redis {
namespace {

// A stopped Sentinel (its port still takes connections) fails the lookup after the time-out.
TEST(RedisSentinel, StoppedSentinelFailsTheLookupAfterTheTimeout) {
  RedisServer stopped;
  RedisSentinel sentinel(stopped.endpoint16(), u"group", 1);
  // Starts as true, so the false expected below shows that the lookup really returned and stored
  // its result.
  bool ok = true;
  std::string result = "untouched";
  {
    // The inner block ends the guard's life before the server object is destroyed.
    testing::Frozen frozen(stopped.pid());
    // The eight seconds are the test's own limit, separate from the time-out of 1 given to the
    // Sentinel: a lookup that never gave up would fail here.
    EXPECT_TRUE(testing::ReturnsWhileFrozen([&] { ok = sentinel.masterAddress(result); },
                                            [&] { frozen.release(); }, std::chrono::seconds(8)));
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(result, "untouched");
  // The system completes the connection for the stopped process, so the failure is a missing reply
  // and not a refused connection.
  EXPECT_EQ(sentinel.lastError(), u"sentinel: 127.0.0.1: timed out waiting for the reply");
}

}  // namespace
}  // namespace korvelan::redis
