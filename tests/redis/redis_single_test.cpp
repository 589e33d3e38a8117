// RedisSingle against real redis-server processes, and against a scripted peer for the replies a
// real server never gives.
#include "redis/redis_single.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/c_boundary.h"
#include "redis/null_data_check.h"
#include "redis/resp_peer.h"
#include "redis/test_text.h"
#include "support/redis_server.h"

namespace korvelan::redis {
namespace {

using testing::RedisServer;
using testing::RedisServerOptions;
using testing::RespPeer;
using testing::RespReply;
using testing::ScopedEnv;
using testing::U16;
using testing::U8;

using detail::kAllOnes;

// The fixture object is built anew for each TEST_F, so every test has its own server and client,
// and tests can reuse short key names such as "k" without deleting them first.
class RedisSingleTest : public ::testing::Test {
 protected:
  RedisServer server_;
  // It must stay below server_: members are built in declaration order, and this initializer asks
  // the server for its endpoint. Destruction runs the other way, so the client goes while its
  // server still exists. The last argument is the time-out in seconds.
  RedisSingle client_{server_.endpoint16(), u"", 6};
};

TEST_F(RedisSingleTest, StoresAndReadsTexts) {
  ASSERT_TRUE(client_.connected());
  EXPECT_TRUE(client_.setString(u"k", u"h\u00e9llo \u05e9\u05dc\u05d5\u05dd \U0001F600", 0, false));
  // Reading back through the server's own command channel keeps a wrong encoding from being hidden
  // by an equally wrong decoding in the client. The expected bytes are UTF-8: U+00E9 becomes c3
  // a9, and U+1F600, a surrogate pair in UTF-16, becomes the single four-byte sequence f0 9f 98
  // 80.
  EXPECT_EQ(server_.command({"GET", "k"}).text,
            "h\xc3\xa9llo \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80");
  // Both outputs start with the opposite of what is expected, so a call that returned true without
  // writing them would fail the checks below.
  std::u16string value = u"stale";
  bool isNil = true;
  EXPECT_TRUE(client_.getString(u"k", value, isNil));
  EXPECT_FALSE(isNil);
  EXPECT_EQ(value, u"h\u00e9llo \u05e9\u05dc\u05d5\u05dd \U0001F600");
  // An absent key is a success with isNil set, not an error. The text of the previous read is
  // still in value, so the empty result shows that the call clears it.
  EXPECT_TRUE(client_.getString(u"absent", value, isNil));
  EXPECT_TRUE(isNil);
  EXPECT_EQ(value, u"");
  EXPECT_EQ(client_.lastError(), u"");
  // Keys and values are single arguments, blanks and all; the empty key is a key.
  EXPECT_TRUE(client_.setString(u"a key", u"a value", 0, false));
  EXPECT_EQ(server_.command({"GET", "a key"}).text, "a value");
  EXPECT_TRUE(client_.setString(u"", u"empty key", 0, false));
  EXPECT_EQ(server_.command({"GET", ""}).text, "empty key");
}

TEST_F(RedisSingleTest, StringRefIsEmptyForAnAbsentKey) {
  // This form has no isNil, so an absent key and a stored empty text look the same to the caller.
  // The null check has to be an ASSERT, since building a std::u16string from a null pointer is
  // undefined.
  const char16_t* text = client_.getStringRef(u"absent");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"");
  ASSERT_TRUE(client_.setString(u"k", u"v", 0, false));
  EXPECT_EQ(std::u16string(client_.getStringRef(u"k")), u"v");
}

TEST_F(RedisSingleTest, TextEndsAtANulWhileBinaryKeepsEveryByte) {
  const char bytes[] = {'a', 'b', '\0', 'c', 'd'};
  // The array is initialised from single characters and has no terminator, so sizeof bytes is
  // exactly 5, with the NUL as its third byte.
  ASSERT_TRUE(client_.setBinary(u"bin", bytes, sizeof bytes, 0, false));
  std::u16string value;
  bool isNil = true;
  // The text read gives only the two characters before the NUL, although all five bytes are
  // stored, as the binary read below shows. Data that may hold a NUL therefore has to be read with
  // getBinary.
  EXPECT_TRUE(client_.getString(u"bin", value, isNil));
  EXPECT_EQ(value, u"ab");
  void* data = nullptr;
  uint64_t size = 0;
  EXPECT_TRUE(client_.getBinary(u"bin", &data, size, isNil));
  EXPECT_FALSE(isNil);
  ASSERT_EQ(size, sizeof bytes);
  EXPECT_EQ(std::memcmp(data, bytes, sizeof bytes), 0);
}

TEST_F(RedisSingleTest, AbsentBinaryIsNilWithoutBytes) {
  // The address and the 77 are only markers that must be overwritten; nothing reads through the
  // pointer. After a nil result the caller gets null and 0, never values left from an earlier
  // call.
  void* data = &server_;
  uint64_t size = 77;
  bool isNil = false;
  EXPECT_TRUE(client_.getBinary(u"absent", &data, size, isNil));
  EXPECT_TRUE(isNil);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(RedisSingleTest, NullDataWithSizeZeroStandsForNoBytes) {
  EXPECT_TRUE(client_.setBinary(u"empty", nullptr, 0, 0, false));
  EXPECT_EQ(server_.command({"STRLEN", "empty"}).integer, 0);
  ASSERT_TRUE(server_.command({"SET", "bin", "abcde"}).ok());
  // Appending nothing to an existing key is a success that returns the unchanged length, here 5,
  // and not the kAllOnes of a failed append.
  EXPECT_EQ(client_.appendBinary(u"bin", nullptr, 0), 5u);
  EXPECT_EQ(server_.command({"GET", "bin"}).text, "abcde");
}

// Bytes that aren't there can't be sent: the call fails before anything goes to the server.
TEST(RedisSingle, NullDataWithASizeSendsNothing) {
  // The peer would accept whatever the client sent, and its 1 for EXISTS would let an append go on
  // to its second command. A refusal can therefore only come from the client itself.
  RespPeer peer([](const std::vector<std::string>& args) -> std::string {
    return args[0] == "EXISTS" ? ":1\r\n" : "+OK\r\n";
  });
  RedisSingle client(peer.endpoint16(), u"", 2);
  ASSERT_TRUE(client.connected());
  // Connecting already sends commands, so they are counted first. An equal count after the refused
  // calls shows that not even the EXISTS of an append went out.
  const size_t handshake = peer.commands().size();
  testing::ExpectNullDataRefused(client);
  EXPECT_EQ(peer.commands().size(), handshake);
  EXPECT_TRUE(client.connected());
  // The next call starts clean.
  EXPECT_TRUE(client.setBinary(u"k", "x", 1, 0, false));
  EXPECT_EQ(client.lastError(), u"");
}

TEST_F(RedisSingleTest, OnlyIfAbsentRefusesAnExistingKey) {
  // The last argument asks for a store only if the key is absent. The first call finds no key and
  // succeeds; the later ones must leave "first" in place and report the refusal, for texts,
  // numbers and binary data alike. The connection stays up, since a refusal is an ordinary reply.
  ASSERT_TRUE(client_.setString(u"k", u"first", 0, true));
  EXPECT_FALSE(client_.setString(u"k", u"second", 0, true));
  EXPECT_EQ(client_.lastError(), u"redissingle: host: 127.0.0.1, error: the key is already exists");
  EXPECT_EQ(server_.command({"GET", "k"}).text, "first");
  EXPECT_FALSE(client_.setNum(u"k", 5, 0, true));
  const char b = 'x';
  EXPECT_FALSE(client_.setBinary(u"k", &b, 1, 0, true));
  EXPECT_EQ(client_.lastError(), u"redissingle: host: 127.0.0.1, error: the key is already exists");
  EXPECT_TRUE(client_.connected());
  // The next operation starts with a clean text.
  EXPECT_TRUE(client_.setString(u"k", u"third", 0, false));
  EXPECT_EQ(client_.lastError(), u"");
}

TEST_F(RedisSingleTest, ExpiryIsPassedToTheServer) {
  ASSERT_TRUE(client_.setString(u"k", u"v", 100, false));
  // The remaining time is checked as a range because a second may pass between the two commands.
  // Being above 0 also rules out the negative replies of TTL, -1 for a key without expiry and -2
  // for no key.
  const long long ttl = server_.command({"TTL", "k"}).integer;
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 100);
  ASSERT_TRUE(client_.setNum(u"n", 1, 0, false));
  // An expiry of 0 means none at all, which TTL reports as -1; it is not an expiry that is due at
  // once.
  EXPECT_EQ(server_.command({"TTL", "n"}).integer, -1);
  // A negative expiry is the server's to refuse, with its own text.
  EXPECT_FALSE(client_.setString(u"k", u"v", -1, false));
  EXPECT_EQ(client_.lastError(),
            u"redissingle: host: 127.0.0.1, error: ERR invalid expire time in 'set' command");
  EXPECT_TRUE(client_.connected());
}

TEST_F(RedisSingleTest, ReadsNumbersAsStrtollDoes) {
  // Each row gives the stored text, the result of getNum, the number written and the error text.
  // Parsing skips leading blanks and stops at the first character that doesn't fit, so "12abc"
  // gives 12, while "abc" has no digits and fails. The long rows are the two ends of int64_t and
  // the first number past the upper one.
  struct Case {
    const char* stored;
    bool ok;
    int64_t value;
    const char16_t* error;
  } cases[] = {
      {"12", true, 12, u""},
      {"12abc", true, 12, u""},
      {"  -7", true, -7, u""},
      {"+3", true, 3, u""},
      {"9223372036854775807", true, INT64_MAX, u""},
      {"-9223372036854775808", true, INT64_MIN, u""},
      {"abc", false, 0, u"redissingle: host: 127.0.0.1, error: invalid stoll argument"},
      {"", false, 0, u"redissingle: host: 127.0.0.1, error: invalid stoll argument"},
      {"-", false, 0, u"redissingle: host: 127.0.0.1, error: invalid stoll argument"},
      {"9223372036854775808", false, 0,
       u"redissingle: host: 127.0.0.1, error: stoll argument out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The text is stored through the server because setNum can only write well-formed numbers.
    ASSERT_TRUE(server_.command({"SET", "n", c.stored}).ok());
    // Starting from 99 shows that a failed conversion writes 0. A failure also leaves isNil false,
    // since the key does exist and only its content is unusable.
    int64_t value = 99;
    bool isNil = true;
    EXPECT_EQ(client_.getNum(u"n", value, isNil), c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_FALSE(isNil);
    EXPECT_EQ(client_.lastError(), c.error);
  }
  int64_t value = 99;
  bool isNil = false;
  // For an absent key the number is 0 and the call succeeds, so only isNil tells it from a stored
  // 0.
  EXPECT_TRUE(client_.getNum(u"absent", value, isNil));
  EXPECT_TRUE(isNil);
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(client_.setNum(u"n", -42, 0, false));
  EXPECT_EQ(server_.command({"GET", "n"}).text, "-42");
}

TEST_F(RedisSingleTest, AppendsOnlyToExistingKeys) {
  // The append asks for the key with EXISTS first, because the server's APPEND alone would create
  // it. For an absent key the caller gets kAllOnes and an empty error text, so the return value is
  // the only sign.
  EXPECT_EQ(client_.appendBinary(u"absent", "xy", 2), kAllOnes);
  EXPECT_EQ(server_.command({"EXISTS", "absent"}).integer, 0);
  EXPECT_EQ(client_.lastError(), u"");
  ASSERT_TRUE(client_.setString(u"k", u"abc", 0, false));
  // The size counts the NUL but not the literal's terminator: d, e, NUL and f are 4 bytes, and
  // with the 3 stored ones the new length is 7. The expected string below needs its explicit
  // length too, or it would end at the NUL.
  EXPECT_EQ(client_.appendBinary(u"k", "de\0f", 4), 7u);
  EXPECT_EQ(server_.command({"GET", "k"}).text, std::string("abcde\0f", 7));
  EXPECT_EQ(client_.appendBinary(u"k", nullptr, 0), 7u);
}

TEST_F(RedisSingleTest, DeletesCountsAndLocks) {
  // Deleting a key that isn't there counts as success: the result says that the command went
  // through, not that something was removed.
  EXPECT_TRUE(client_.delKey(u"absent"));
  int64_t value = 0;
  EXPECT_TRUE(client_.incrKey(u"c", value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(client_.incrKey(u"c", value));
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(client_.setString(u"t", u"text", 0, false));
  // A refused increment leaves the output as it was, here 5. This differs from getNum, which
  // writes 0 when the conversion fails.
  value = 5;
  EXPECT_FALSE(client_.incrKey(u"t", value));
  EXPECT_EQ(value, 5);
  EXPECT_EQ(client_.lastError(),
            u"redissingle: host: 127.0.0.1, error: ERR value is not an integer or out of range");
  EXPECT_TRUE(client_.connected());

  // A lock is a separate key made of the name and ":lock", holding "1"; the key "job" itself is
  // never created or needed.
  EXPECT_FALSE(client_.lockedKey(u"job"));
  EXPECT_TRUE(client_.lockKey(u"job", 0));
  // Locking again succeeds as well, so true means that the lock key is set, not that this call was
  // the first to set it. As with other keys, an expiry of 0 keeps it until unlockKey.
  EXPECT_TRUE(client_.lockKey(u"job", 0));
  EXPECT_EQ(server_.command({"GET", "job:lock"}).text, "1");
  EXPECT_EQ(server_.command({"TTL", "job:lock"}).integer, -1);
  EXPECT_TRUE(client_.lockedKey(u"job"));
  EXPECT_TRUE(client_.unlockKey(u"job"));
  EXPECT_FALSE(client_.lockedKey(u"job"));
  EXPECT_EQ(server_.command({"EXISTS", "job:lock"}).integer, 0);
  EXPECT_TRUE(client_.lockKey(u"job", 60));
  EXPECT_GT(server_.command({"TTL", "job:lock"}).integer, 0);
}

TEST_F(RedisSingleTest, TimesEveryCommand) {
  ASSERT_TRUE(client_.setString(u"k", u"v", 0, false));
  const double last = client_.lastCommandDuration();
  EXPECT_GT(last, 0.0);
  // The sum may already hold commands from before this one, so it is only known to be at least the
  // last duration.
  EXPECT_GE(client_.accDurationGet(), last);
  // The reset clears the sum alone and leaves the duration of the last command. The append that
  // follows sends two commands: both go into the sum, but only the second remains as the last one,
  // so the sum must be strictly greater.
  client_.accDurationReset();
  EXPECT_EQ(client_.accDurationGet(), 0.0);
  EXPECT_EQ(client_.lastCommandDuration(), last);
  EXPECT_EQ(client_.appendBinary(u"k", "w", 1), 2u);
  EXPECT_GT(client_.accDurationGet(), client_.lastCommandDuration());  // EXISTS and APPEND
}

TEST(RedisSingle, EndpointsWithoutAUsablePortStayUnconfigured) {
  // These have no colon, no host, or no digits where the port should begin, or a port too large.
  // 4294967296 is 2 to the power of 32, which would turn into 0 if it were cut to 32 bits.
  const char16_t* endpoints[] = {u"",
                                 u"localhost",
                                 u":6379",
                                 u"host:",
                                 u"host:port",
                                 u"host: x1",
                                 u"host:-",
                                 u"127.0.0.1:4294967296",
                                 u"127.0.0.1:99999999999"};
  for (const char16_t* endpoint : endpoints) {
    SCOPED_TRACE(U8(endpoint));
    RedisSingle client(endpoint, u"", 1);
    // Construction makes no attempt to connect here, so there is neither an error text nor any
    // time counted. The failure shows only when an operation is called.
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.lastError(), u"");
    EXPECT_EQ(client.accDurationGet(), 0.0);
    std::u16string value;
    bool isNil = false;
    EXPECT_FALSE(client.getString(u"k", value, isNil));
    // Calling rfind with position 0 tests for a prefix. The host in it is empty because nothing of
    // a rejected endpoint is kept, and the line below requires some reason after the prefix
    // without fixing its wording.
    EXPECT_EQ(client.lastError().rfind(u"redissingle: host: , error: ", 0), 0u);
    EXPECT_GT(client.lastError().size(), std::u16string(u"redissingle: host: , error: ").size());
    EXPECT_FALSE(client.setString(u"k", u"v", 0, false));
    EXPECT_EQ(client.appendBinary(u"k", "x", 1), kAllOnes);
    EXPECT_EQ(client.cmdParams(), u"-rh :0");
  }
}

TEST(RedisSingle, PortIsReadUpToItsFirstNonDigit) {
  RedisServer server;
  const std::u16string port = U16(std::to_string(server.port()));
  // A leading blank or plus sign is accepted, and reading stops at the first character after the
  // digits. cmdParams is built from the parsed number, so the blank, the sign and the rest don't
  // come back in it.
  for (const std::u16string& endpoint :
       {u"127.0.0.1:" + port + u":junk", u"127.0.0.1: " + port, u"127.0.0.1:+" + port + u"x"}) {
    SCOPED_TRACE(U8(endpoint));
    RedisSingle client(endpoint, u"", 6);
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.cmdParams(), u"-rh 127.0.0.1:" + port);
  }
}

TEST(RedisSingle, RefusedConnectionFailsEveryOperationUntilTheServerIsBack) {
  // The client is built for a port on which nothing listens yet; the server started further down
  // takes the same port, so one client object sees both states.
  const int port = testing::FreeLoopbackPort();
  RedisSingle client(u"127.0.0.1:" + U16(std::to_string(port)), u"", 2);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: Connection refused");
  int64_t value = 0;
  EXPECT_FALSE(client.incrKey(u"c", value));
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: Connection refused");
  RedisServerOptions options;
  options.port = port;
  RedisServer server(options);
  // The operation connects again by itself, so the client needn't be rebuilt once the server is
  // there. The count is 1, not 2: the increment that failed earlier isn't kept and sent later.
  EXPECT_TRUE(client.incrKey(u"c", value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(client.connected());
}

// A listener with a full backlog neither accepts nor refuses, and the kernel would go on trying
// for minutes: the attempt ends at the time-out given to the client, with its text.
TEST(RedisSingle, UnreachableEndpointFailsAtTheConnectTimeout) {
  testing::BlackHole hole;
  RedisSingle client(u"127.0.0.1:" + U16(std::to_string(hole.port())), u"", 1);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: Connection timed out");
  // Every key operation tries again, and fails the same way.
  int64_t value = 0;
  EXPECT_FALSE(client.incrKey(u"c", value));
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: Connection timed out");
}

TEST(RedisSingle, ServerClosingTheConnectionFailsOneCommandThenReconnects) {
  RedisServer server;
  RedisSingle client(server.endpoint16(), u"", 6);
  ASSERT_TRUE(client.setString(u"k", u"v", 0, false));
  // The server closes its ordinary client connections, sparing the one that gives the command. At
  // least one must have been closed, or the rest of the test would prove nothing.
  ASSERT_GE(server.command({"CLIENT", "KILL", "TYPE", "normal"}).integer, 1);
  std::u16string value;
  bool isNil = false;
  // The client learns of the closed connection only when it uses it. That command fails and isn't
  // repeated on a new connection; the caller decides whether to call again, and the next call then
  // reconnects and clears the error text.
  EXPECT_FALSE(client.getString(u"k", value, isNil));
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(),
            u"redissingle: host: 127.0.0.1, error: Server closed the connection");
  EXPECT_TRUE(client.getString(u"k", value, isNil));
  EXPECT_EQ(value, u"v");
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.lastError(), u"");
}

TEST(RedisSingle, NamesItsConnectionAfterTheProgramAndProcess) {
  RedisServer server;
  RedisSingle client(server.endpoint16(), u"", 6);
  ASSERT_TRUE(client.connected());
  // For process 4711 the list must hold name=redis_redis_single_test-4711. The middle part is the
  // name of the running program, so renaming the test binary changes the expected text.
  const std::string list = server.command({"CLIENT", "LIST"}).text;
  EXPECT_NE(list.find("name=redis_redis_single_test-" + std::to_string(::getpid())),
            std::string::npos)
      << list;
}

TEST(RedisSingle, WrongPasswordFailsEveryOperationWithTheServersText) {
  RedisServerOptions options;
  options.password = "right-one";
  RedisServer server(options);
  RedisSingle client(server.endpoint16(), u"wrong-one", 6);
  EXPECT_FALSE(client.connected());
  const std::u16string refusal =
      u"redissingle: host: 127.0.0.1, error: WRONGPASS invalid username-password pair or user "
      u"is disabled.";
  EXPECT_EQ(client.lastError(), refusal);
  // The password is tried anew with each operation and refused anew, so the caller sees the
  // server's reason every time and not just after construction.
  EXPECT_FALSE(client.setString(u"k", u"v", 0, false));
  EXPECT_EQ(client.lastError(), refusal);
  EXPECT_EQ(server.command({"EXISTS", "k"}).integer, 0);

  RedisSingle good(server.endpoint16(), u"right-one", 6);
  EXPECT_TRUE(good.setString(u"k", u"v", 0, false));
  // The -rp part appears only when a password was given, as the shorter results in the other tests
  // show, and it holds the password unmasked.
  EXPECT_EQ(good.cmdParams(), u"-rh " + server.endpoint16() + u" -rp right-one");

  // Without a password the name and the ping are refused.
  RedisSingle none(server.endpoint16(), u"", 6);
  EXPECT_FALSE(none.connected());
  EXPECT_EQ(none.lastError(),
            u"redissingle: host: 127.0.0.1, error: NOAUTH Authentication required.");
}

TEST(RedisSingle, RefusedClientNameLeavesThePingToDecide) {
  RedisServerOptions options;
  // The default user may run everything except CLIENT commands, so naming the connection is
  // refused while PING still works. The refusal must neither end the handshake nor leave its text
  // in lastError.
  options.extraArgs = {"--user", "default", "on", "nopass", "~*", "&*", "+@all", "-client"};
  RedisServer server(options);
  RedisSingle client(server.endpoint16(), u"", 6);
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_TRUE(client.setString(u"k", u"v", 0, false));

  RedisServerOptions noPing;
  // Here the default user may not use PING either, which makes the handshake fail. A second user
  // keeps all rights, and adminAuth holds its login, so that commands sent outside the client
  // under test aren't bound by the default user's limits.
  noPing.extraArgs = {"--user", "default", "on",    "nopass", "~*",     "&*", "+@all", "-client",
                      "-ping",  "--user",  "admin", "on",     ">admin", "~*", "&*",    "+@all"};
  noPing.adminAuth = {"AUTH", "admin", "admin"};
  RedisServer strict(noPing);
  RedisSingle refused(strict.endpoint16(), u"", 6);
  EXPECT_FALSE(refused.connected());
  EXPECT_NE(refused.lastError().find(u"NOPERM"), std::u16string::npos) << U8(refused.lastError());
}

// Replies that no real server gives, from a scripted peer.
TEST(RedisSingle, UnexpectedHandshakeRepliesFailWithoutText) {
  // The three replies belong to the handshake steps in their order. AUTH is sent only with a
  // password, so its reply is left empty in the rows without one. An empty reply makes the peer
  // close the connection, unlike RespPeer::NoReply(), which keeps it open. The name reply never
  // decides; AUTH must give OK and PING must give PONG.
  struct Case {
    const char* name;
    const char16_t* password;
    std::string auth, setname, ping;
    bool connected;
    const char16_t* error;
  } cases[] = {
      {"auth queued", u"pw", "+QUEUED\r\n", "+OK\r\n", "+PONG\r\n", false, u""},
      {"auth integer", u"pw", ":1\r\n", "+OK\r\n", "+PONG\r\n", false, u""},
      {"auth without reply", u"pw", "", "+OK\r\n", "+PONG\r\n", false,
       u"redissingle: host: 127.0.0.1, error: Server closed the connection"},
      {"ping odd", u"", "", "-ERR no\r\n", "+HELLO\r\n", false, u""},
      {"ping without reply", u"", "", "-ERR no\r\n", "", false,
       u"redissingle: host: 127.0.0.1, error: Server closed the connection"},
      {"setname status other than OK", u"", "", "+FINE\r\n", "+PONG\r\n", true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RespPeer peer([&](const std::vector<std::string>& args) -> std::string {
      if (args[0] == "AUTH") return c.auth;
      if (args[0] == "CLIENT") return c.setname;
      if (args[0] == "PING") return c.ping;
      // Any command outside the handshake would get an error reply whose text shows up in
      // lastError.
      return "-ERR unexpected\r\n";
    });
    RedisSingle client(peer.endpoint16(), c.password, 2);
    EXPECT_EQ(client.connected(), c.connected);
    EXPECT_EQ(client.lastError(), c.error);
  }
}

TEST(RedisSingle, PasswordNeverShowsInTheErrorText) {
  RespPeer peer([](const std::vector<std::string>& args) -> std::string {
    if (args[0] == "AUTH") return "-ERR password " + args[1] + " is not " + args[1] + "\r\n";
    return "-ERR unexpected\r\n";
  });
  RedisSingle client(peer.endpoint16(), u"hunter2", 2);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError().find(u"hunter2"), std::u16string::npos);
  EXPECT_EQ(client.lastError(),
            u"redissingle: host: 127.0.0.1, error: ERR password *** is not ***");
}

// The password is kept out of the refusals of the handshake only, and only where it stands on
// its own: a short one must not mangle the server's texts or the client's fixed ones.
TEST(RedisSingle, PasswordMaskingLeavesOtherTextsWhole) {
  // The password is masked only where no letter or digit touches it. With "is", the word "this"
  // stays whole while both separate "is" are replaced; with "x1", each half of "x1x1" touches the
  // other and stays. The client's own prefix also contains an "e" and must come through unchanged.
  struct Case {
    const char* password;
    const char* refusal;  // what a peer answers to AUTH
    const char16_t* error;
  } echoes[] = {
      {"e", "ERR password e is not e", u"ERR password *** is not ***"},
      {"e", "ERR bad password 'e'", u"ERR bad password '***'"},
      {"e", "ERR pass=e,user=default", u"ERR pass=***,user=default"},
      {"e", "ERR invalid password", u"ERR invalid password"},
      {"is", "ERR this is wrong: is", u"ERR this *** wrong: ***"},
      {"a b", "ERR a b is a bad password", u"ERR *** is a bad password"},
      {"x1", "ERR x1x1 is not x1", u"ERR x1x1 is not ***"},
  };
  for (const Case& c : echoes) {
    SCOPED_TRACE(c.refusal);
    RespPeer peer([&](const std::vector<std::string>& args) -> std::string {
      if (args[0] == "AUTH") return std::string("-") + c.refusal + "\r\n";
      return "+OK\r\n";
    });
    RedisSingle client(peer.endpoint16(), U16(c.password), 2);
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.lastError(),
              u"redissingle: host: 127.0.0.1, error: " + std::u16string(c.error));
  }

  // Each of these one-letter passwords occurs inside the texts compared below, so masking by plain
  // replacement would show at once.
  for (const char* password : {"e", "a", "r", "s", "t"}) {
    SCOPED_TRACE(password);
    RedisServerOptions options;
    options.password = password;
    RedisServer server(options);
    // A wrong password: the server's refusal comes whole.
    RedisSingle wrong(server.endpoint16(), U16(password) + u"x", 2);
    EXPECT_EQ(wrong.lastError(),
              u"redissingle: host: 127.0.0.1, error: WRONGPASS invalid username-password pair or "
              u"user is disabled.");
    RedisSingle client(server.endpoint16(), U16(password), 2);
    ASSERT_TRUE(client.connected());
    // From here on the handshake is over. The refusals come in turn from the client, the server,
    // the number parser and the lost connection, and each must arrive letter for letter.
    ASSERT_TRUE(client.setString(u"k", u"text", 0, true));
    EXPECT_FALSE(client.setString(u"k", u"again", 0, true));
    EXPECT_EQ(client.lastError(),
              u"redissingle: host: 127.0.0.1, error: the key is already exists");
    int64_t number = 0;
    EXPECT_FALSE(client.incrKey(u"k", number));
    EXPECT_EQ(client.lastError(),
              u"redissingle: host: 127.0.0.1, error: ERR value is not an integer or out of range");
    bool isNil = false;
    EXPECT_FALSE(client.getNum(u"k", number, isNil));
    EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: invalid stoll argument");
    ASSERT_GE(server.command({"CLIENT", "KILL", "TYPE", "normal"}).integer, 1);
    EXPECT_FALSE(client.delKey(u"k"));
    EXPECT_EQ(client.lastError(),
              u"redissingle: host: 127.0.0.1, error: Server closed the connection");
  }
}

TEST(RedisSingle, OtherReplyTypesFailWithTheirOwnTexts) {
  // Each reply is valid in the protocol but of a type that doesn't suit its command: an integer
  // for GET, a two-byte string for SET and a plain status for the others.
  RespPeer peer([](const std::vector<std::string>& args) -> std::string {
    if (args[0] == "CLIENT") return "+OK\r\n";
    if (args[0] == "GET") return ":42\r\n";
    if (args[0] == "SET") return "$2\r\nno\r\n";
    return "+OK\r\n";  // DEL, INCR and EXISTS get a status
  });
  RedisSingle client(peer.endpoint16(), u"", 2);
  ASSERT_TRUE(client.connected());
  std::u16string value;
  bool isNil = true;
  // An integer reply to GET reads as its decimal text, or as the number itself.
  EXPECT_TRUE(client.getString(u"k", value, isNil));
  EXPECT_EQ(value, u"42");
  int64_t number = 0;
  EXPECT_TRUE(client.getNum(u"k", number, isNil));
  EXPECT_EQ(number, 42);
  void* data = nullptr;
  uint64_t size = 0;
  // getBinary doesn't turn an integer into bytes as getString turns it into text. It fails with an
  // empty error text, as setString does, while delKey and incrKey name the invalid type. Callers
  // therefore can't rely on a text after every failure.
  EXPECT_FALSE(client.getBinary(u"k", &data, size, isNil));
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_FALSE(client.setString(u"k", u"v", 0, false));
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_FALSE(client.delKey(u"k"));
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: invalid reply type");
  EXPECT_FALSE(client.incrKey(u"k", number));
  EXPECT_EQ(client.lastError(), u"redissingle: host: 127.0.0.1, error: invalid reply type");
  // The EXISTS that comes first already gets a status instead of a number, so the append ends
  // there.
  EXPECT_EQ(client.appendBinary(u"k", "x", 1), kAllOnes);
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_TRUE(client.connected());
}

TEST(RedisSingle, CmdParamsFollowsVelmorByIni) {
  struct Case {
    // No value means that the variable is unset. Only a leading '0' adds -noini: "01" does
    // although its number is 1, and "10" doesn't. The value is thus not read as a number.
    std::optional<std::string> byIni;
    const char16_t* expected;
  } cases[] = {
      {std::nullopt, u"-rh :0"}, {"1", u"-rh :0"},         {"0", u"-rh :0 -noini"},
      {"00", u"-rh :0 -noini"},  {"01", u"-rh :0 -noini"}, {"10", u"-rh :0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byIni.value_or("unset"));
    // The variable is set before the client is built, so the test holds whether it is read on
    // construction or in cmdParams. The endpoint has no port, which keeps the rest of the result
    // constant.
    ScopedEnv env("VELMORBYINI", c.byIni);
    RedisSingle client(u"nowhere", u"", 1);
    EXPECT_EQ(client.cmdParams(), c.expected);
  }
}

}  // namespace
}  // namespace korvelan::redis

namespace korvelan::redis {
namespace {

using testing::Frozen;
using testing::ReturnsWhileFrozen;

// Long enough that no client bounded by a time-out of 1 s is still waiting then; only for
// getting a frozen peer going again, never an assertion.
constexpr std::chrono::seconds kPatience{8};

// The length is compared first because the subtraction is unsigned: for a text shorter than the
// ending it would wrap round to a huge position, and compare would throw.
bool EndsWith(const std::u16string& text, const std::u16string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A stopped server holds no call beyond the time-out: each fails as a lost connection does, with
// a text that says it timed out, and the client works again once the server does.
TEST(RedisSingle, StoppedServerFailsEachWaitAfterTheTimeout) {
  // 64 MiB is far more than the socket buffers take, so the send itself blocks once the server
  // stops reading. The short GET fits in them and waits for its reply instead, hence the two
  // different texts. It is static because the lambdas below become plain function pointers and
  // can't capture.
  static const std::string kBig(64 << 20, 'x');
  struct Case {
    const char* name;
    bool (*call)(RedisSingle&);
    const char16_t* text;
  } cases[] = {
      {"GET",
       [](RedisSingle& c) {
         std::u16string value;
         bool isNil = false;
         return c.getString(u"k", value, isNil);
       },
       u"timed out waiting for the reply"},
      {"64 MiB SET",
       [](RedisSingle& c) { return c.setBinary(u"big", kBig.data(), kBig.size(), 0, false); },
       u"timed out sending the command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedisServer server;
    RedisSingle client(server.endpoint16(), u"", 1);
    ASSERT_TRUE(client.connected());
    bool ok = true;
    {
      // The server must be running again before the setString after this block, which reconnects;
      // the inner scope ends the freeze in time.
      Frozen frozen(server.pid());
      // If the call is still waiting after kPatience, the second function gets the server going
      // again, so a missing time-out shows as a failed expectation and not as a test that hangs.
      EXPECT_TRUE(
          ReturnsWhileFrozen([&] { ok = c.call(client); }, [&] { frozen.release(); }, kPatience));
    }
    EXPECT_FALSE(ok);
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.lastError(),
              u"redissingle: host: 127.0.0.1, error: " + std::u16string(c.text));
    EXPECT_TRUE(client.setString(u"k", u"after", 0, false)) << U8(client.lastError());
  }
}

// A listener that takes the connection and never answers fails the handshake after the
// time-out.
TEST(RedisSingle, SilentListenerFailsTheHandshakeAfterTheTimeout) {
  // The connection is accepted and stays open without an answer. An empty reply would close it and
  // lead to a different error.
  RespPeer silent([](const std::vector<std::string>&) { return RespPeer::NoReply(); });
  // The handshake runs in the constructor, so the client has to be created inside the timed call;
  // the pointer lets it outlive that call.
  std::unique_ptr<RedisSingle> client;
  EXPECT_TRUE(ReturnsWhileFrozen(
      [&] { client = std::make_unique<RedisSingle>(silent.endpoint16(), u"", 1); },
      [&] { silent.dropAll(); }, kPatience));
  EXPECT_FALSE(client->connected());
  EXPECT_EQ(client->lastError(),
            u"redissingle: host: 127.0.0.1, error: timed out waiting for the reply");
}

// Signals keep coming to the thread that waits for a stopped server: the wait goes on to its
// time-out and fails as one, not with the interruption.
TEST(RedisSingle, SignalsDoNotEndAWaitEarly) {
  RedisServer server;
  RedisSingle client(server.endpoint16(), u"", 1);
  ASSERT_TRUE(client.connected());
  // The braces zero the flags, so SA_RESTART is off and a blocking system call returns with EINTR.
  // The handler must exist though it does nothing: SIGUSR1 would end the process by default, and
  // an ignored signal would interrupt nothing.
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);  // no SA_RESTART
  std::atomic<bool> done{false};
  std::atomic<pthread_t> caller{};
  std::atomic<bool> started{false};
  std::thread signaller([&] {
    // With a signal every 100 ms, about ten arrive during the one-second wait. If each of them
    // started the time-out afresh, the wait would never end by itself. The limit of 1000 rounds
    // ends the thread even if done is never set.
    for (int i = 0; i < 1000 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (started) ::pthread_kill(caller.load(), SIGUSR1);
    }
  });
  bool ok = true;
  {
    Frozen frozen(server.pid());
    EXPECT_TRUE(ReturnsWhileFrozen(
        [&] {
          // The thread id is taken inside the call because that may run on a thread other than the
          // test's. It is stored before started is set, so the signaller never uses an id that
          // isn't there yet.
          caller = ::pthread_self();
          started = true;
          std::u16string value;
          bool isNil = false;
          ok = client.getString(u"k", value, isNil);
          // Clearing this stops further signals to the thread once its call is over.
          started = false;
        },
        [&] { frozen.release(); }, kPatience));
  }
  // The signaller has to be joined before the old handler is restored, since a late SIGUSR1 with
  // the default action would end the process.
  done = true;
  signaller.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(client.lastError(),
            u"redissingle: host: 127.0.0.1, error: timed out waiting for the reply");
}

// Values sized past what an int holds go from the caller's buffer, without a copy, and a server
// that takes no such size refuses with its own reply. The buffer is a mapping that is never
// written, so that it takes no memory. (A real round trip of 4 GiB needs twice that much in
// the server and the client: too heavy for the test machines.)
TEST(RedisSingle, ValuesPastTheIntRangeGoWithTheirSize) {
  RedisServerOptions options;
  // With this limit the server refuses as soon as it reads the announced length, so it never has
  // to hold gigabytes.
  options.extraArgs = {"--proto-max-bulk-len", "1mb"};
  RedisServer server(options);
  RedisSingle client(server.endpoint16(), u"", 5);
  // The first size is 2147483748, which would be negative in an int. The second is 4294967396,
  // which cut to 32 bits would be just 100: that is below the limit, so the server wouldn't refuse
  // it. The refusal shows that the full size was announced.
  for (const uint64_t size : {(uint64_t{2} << 30) + 100, (uint64_t{4} << 30) + 100}) {
    SCOPED_TRACE(size);
    void* data =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(data, MAP_FAILED);
    EXPECT_FALSE(client.setBinary(u"big", data, size, 0, false));
    ::munmap(data, size);
    EXPECT_TRUE(EndsWith(client.lastError(), u"invalid bulk length")) << U8(client.lastError());
    EXPECT_EQ(server.command({"EXISTS", "big"}).integer, 0);
    EXPECT_TRUE(client.setString(u"k", u"after", 0, false)) << U8(client.lastError());
  }
}

// Keys and texts go with their lengths: a NUL inside them is part of them.
TEST_F(RedisSingleTest, TextsWithANulInsideStayWhole) {
  // The length is given explicitly because a string built from the bare literal would end at the
  // NUL and be just "a".
  const std::u16string key(u"a\0b", 3);
  ASSERT_TRUE(client_.setString(key, std::u16string(u"x\0y", 3), 0, false));
  EXPECT_EQ(server_.command({"EXISTS", "a"}).integer, 0);
  EXPECT_EQ(server_.command({"GET", std::string("a\0b", 3)}).text, std::string("x\0y", 3));
  // The key "a" is what a cut-off name would hit. Deleting "a\0zzz", which doesn't exist, succeeds
  // but must leave "a" as it is.
  ASSERT_TRUE(client_.setString(u"a", u"plain", 0, false));
  EXPECT_TRUE(client_.delKey(std::u16string(u"a\0zzz", 5)));
  EXPECT_EQ(server_.command({"GET", "a"}).text, "plain");
  EXPECT_TRUE(client_.delKey(key));
  EXPECT_EQ(server_.command({"EXISTS", std::string("a\0b", 3)}).integer, 0);
}

// A port number that TCP has not (which would be cut to one that it has: 71935 to 6399) leaves
// the client unconfigured, as a port that is no number does.
TEST(RedisSingle, PortOutsideTheTcpRangeIsUnconfigured) {
  // A server on a port p whose p + 65536 still has five digits.
  std::unique_ptr<RedisServer> server;
  // The search starts between 20000 and 29999 depending on the process id, so that parallel runs
  // seldom meet, and goes on in steps of 97 when a server can't start on a port. Staying below
  // 34000 keeps p + 65536 under 100000.
  for (int port = 20000 + ::getpid() % 10000; !server && port < 34000; port += 97) {
    RedisServerOptions options;
    options.port = port;
    try {
      server = std::make_unique<RedisServer>(options);
    } catch (const std::runtime_error&) {
    }
  }
  ASSERT_TRUE(server);
  // The first number cut to 16 bits is the running server's own port, so a client that cut it
  // would connect and store the key; the final EXISTS checks that this didn't happen. The others
  // are 0, a negative number and the first one past the TCP range.
  for (const int port : {server->port() + 65536, 0, -1, 65536}) {
    SCOPED_TRACE(port);
    RedisSingle client(u"127.0.0.1:" + U16(std::to_string(port)), u"", 1);
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.cmdParams(), u"-rh :0");
    EXPECT_FALSE(client.setString(u"k", u"v", 0, false));
  }
  EXPECT_EQ(server->command({"EXISTS", "k"}).integer, 0);
}

// A peer that echoes the password cut short, or a part of it, shows none of it.
TEST(RedisSingle, PasswordMaskingCoversEchoesCutShort) {
  std::string password;
  // Steps of 7 through 26 letters visit every letter before repeating, so the password is a long
  // run without ordinary words, and a piece of it in the error text can only come from the echo.
  for (int i = 0; i < 200; ++i) password += static_cast<char>('a' + (i * 7) % 26);
  struct Case {
    const char* name;
    std::string echo;
  } cases[] = {
      {"first 124", password.substr(0, 124)},
      {"a run inside", password.substr(50, 8)},
      {"first 5, then cut", password.substr(0, 5)},
      {"first 9 inside a word", "x" + password.substr(0, 9) + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RespPeer peer([&](const std::vector<std::string>& args) -> std::string {
      if (args[0] == "AUTH") return "-ERR bad password '" + c.echo + "'\r\n";
      return "+OK\r\n";
    });
    RedisSingle client(peer.endpoint16(), U16(password), 2);
    EXPECT_FALSE(client.connected());
    const std::string error = U8(client.lastError());
    // No echo may show the first four letters, nor any eight consecutive ones from elsewhere in
    // the password. The loop tries every start from 0 to 192.
    EXPECT_EQ(error.find(password.substr(0, 4)), std::string::npos) << error;
    for (size_t at = 0; at + 8 <= password.size(); ++at) {
      ASSERT_EQ(error.find(password.substr(at, 8)), std::string::npos) << error;
    }
    // The server's words before the echo must remain, so blanking the whole reply wouldn't pass.
    EXPECT_NE(error.find("ERR bad password '"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace korvelan::redis
