/*
 * Checks the Redis engine from both sides: the engine makes the call, and raw GET, SET and DEL
 * commands prepare or inspect the server without it. The fixture starts a server and names it in
 * VELMORREDISHOST before a test body creates its engine. The key tests fix how section, key,
 * suffix, user and INI name form a Redis key, and the value tests fix encoding, truncation and
 * number parsing. Two tests outside the fixture cover a server that cannot be reached and a client
 * with no server configured.
 */
#include "config/config_engine_redis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/utf8.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

using platform::Utf16ToUtf8;
using testing::FreeLoopbackPort;
using testing::RedisServer;
using testing::RespReply;
using testing::ScopedEnv;

// The per-user flag is left to the caller because it selects the cnfu: form of the key, which
// includes the user number, over the cnf: form, which has none.
std::unique_ptr<ConfigItem> Item(std::u16string section, std::u16string key, bool perUser) {
  return std::make_unique<ConfigItem>(std::move(section), std::move(key), perUser);
}

// A Redis engine against a fresh server, with no current user in the environment.
class ConfigEngineRedisTest : public ::testing::Test {
 protected:
  ConfigEngineRedisTest() : host_("VELMORREDISHOST", server_.endpoint()) {}

  RespReply get(const std::string& key) const { return server_.command({"GET", key}); }
  // ASSERT_TRUE returns from the enclosing function, so this helper has to be void. A failure
  // leaves the helper but does not stop the calling test.
  void set(const std::string& key, const std::string& value) const {
    ASSERT_TRUE(server_.command({"SET", key, value}).ok());
  }

  // Must precede host_, whose initializer asks this server for its endpoint; members are
  // initialized in declaration order, whatever the constructor's list says.
  RedisServer server_;
  ScopedEnv host_;
  ScopedEnv user_{"VELMORINIUSER", std::nullopt};
  ScopedEnv byIni_{"VELMORBYINI", std::nullopt};
};

TEST_F(ConfigEngineRedisTest, WritesUnderTheKeyOfSectionKeyUserAndIniName) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    bool perUser;
    const char16_t* suffix;
    int64_t user;  // 0: none set
    const char16_t* iniName;
    const char* redisKey;
  };
  // The parts are joined with colons and nothing is escaped: INI name a:b, section Odd:Section,
  // key k and suffix x:y give cnf:a:b:Odd:Section:kx:y. The INI name goes in as passed, with its
  // path and letter case. An empty key leaves the last colon followed by the suffix alone.
  const Case cases[] = {
      {u"Backup", u"Backup Directory", false, u"", 0, u"velmor.ini",
       "cnf:velmor.ini:Backup:Backup Directory"},
      {u"Form", u"BarColor", true, u"2", 42, u"velmor.ini", "cnfu:velmor.ini:42:Form:BarColor2"},
      {u"Form", u"BarColor", true, u"2", 0, u"velmor.ini", "cnfu:velmor.ini:0:Form:BarColor2"},
      {u"Form", u"BarColor", true, u"", -3, u"velmor.ini", "cnfu:velmor.ini:-3:Form:BarColor"},
      {u"Tabs", u"", true, u"", 7, u"velmor.ini", "cnfu:velmor.ini:7:Tabs:"},
      {u"Tabs", u"", true, u"Main", 7, u"velmor.ini", "cnfu:velmor.ini:7:Tabs:Main"},
      {u"Log", u"Client Path", false, u"", 7, u"/opt/Suite.INI",
       "cnf:/opt/Suite.INI:Log:Client Path"},
      {u"Odd:Section", u"k", false, u"x:y", 0, u"a:b", "cnf:a:b:Odd:Section:kx:y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redisKey);
    // setCurrentUser also writes VELMORINIUSER. Without a fresh scope for each case, user 42 from
    // the second row would leak into the third, which expects 0.
    ScopedEnv noUser("VELMORINIUSER", std::nullopt);
    ConfigEngineRedis engine;
    if (c.user != 0) engine.setCurrentUser(c.user);
    const auto item = Item(c.section, c.key, c.perUser);
    EXPECT_EQ(engine.setString(item, c.suffix, u"value", c.iniName), 1u);
    const RespReply reply = get(c.redisKey);
    EXPECT_EQ(reply.type, RespReply::Type::kString);
    EXPECT_EQ(reply.text, "value");
  }
}

TEST_F(ConfigEngineRedisTest, PerUserKeyTakesTheUserFromTheEnvironmentOnEachCall) {
  ConfigEngineRedis engine;
  const auto item = Item(u"Form", u"Font", true);
  ASSERT_EQ(engine.setString(item, u"", u"a", u"velmor.ini"), 1u);
  // The engine already exists and has written once as user 0. The next write must still pick up 5,
  // so the 0 found earlier was not kept.
  ScopedEnv user("VELMORINIUSER", "5");
  ASSERT_EQ(engine.setString(item, u"", u"b", u"velmor.ini"), 1u);
  EXPECT_EQ(get("cnfu:velmor.ini:0:Form:Font").text, "a");
  EXPECT_EQ(get("cnfu:velmor.ini:5:Form:Font").text, "b");
}

TEST_F(ConfigEngineRedisTest, ValuesTravelAsUtf8) {
  ConfigEngineRedis engine;
  const auto item = Item(u"Environment", u"Company", false);
  // Four Hebrew letters, a space and a character beyond the 16-bit range. The last one takes a
  // surrogate pair in UTF-16 and four bytes in UTF-8, so converting unit by unit would corrupt it.
  const std::u16string value = u"\u05e9\u05dc\u05d5\u05dd \U0001F600";
  ASSERT_EQ(engine.setString(item, u"", value, u"velmor.ini"), 1u);
  EXPECT_EQ(get("cnf:velmor.ini:Environment:Company").text, Utf16ToUtf8(value));
  char16_t buffer[16] = {};
  EXPECT_EQ(engine.getString(item, u"", u"", buffer, 16, u"velmor.ini"), 1u);
  EXPECT_EQ(std::u16string(buffer), value);
}

TEST_F(ConfigEngineRedisTest, GetStringResultTellsValueFromDefault) {
  const auto item = Item(u"Backup", u"Backup Directory", false);
  const std::string key = "cnf:velmor.ini:Backup:Backup Directory";
  struct Case {
    const char* stored;  // null: no key
    uint64_t size;
    // 1 means the key exists, even when its value is empty or was cut; 0 means the default was
    // used. This is not a length, unlike the INI engine's result.
    uint64_t result;
    std::u16string buffer;  // the whole buffer afterwards, 8 units
  };
  const std::u16string untouched(8, u'#');
  // Units left over within size are zeroed and those past it stay untouched: "abcdef" with size 3
  // gives a, b, a terminator and five '#', while the default "abc" with size 8 is followed by five
  // zeros. The explicit length 8 is needed because the literals contain zeros, at which the
  // constructor would otherwise stop.
  const Case cases[] = {
      {nullptr, 8, 0, std::u16string(u"abc\0\0\0\0\0", 8)},
      {"", 8, 1, std::u16string(8, u'\0')},
      {"abcdef", 3, 1, std::u16string(u"ab\0#####", 8)},
      {"abcdef", 8, 1, std::u16string(u"abcdef\0\0", 8)},
      {"abcdefghij", 8, 1, std::u16string(u"abcdefg\0", 8)},
      {"abcdef", 1, 1, std::u16string(u"\0#######", 8)},
      {"abcdef", 0, 1, untouched},
      {nullptr, 0, 0, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " size " + std::to_string(c.size));
    // DEL replies with an integer count whether or not the key was there, so this also holds
    // before the first case has stored anything.
    ASSERT_TRUE(server_.command({"DEL", key}).type == RespReply::Type::kInteger);
    // A null pointer leaves the key absent, while "" stores an empty value; the two must give
    // different results.
    if (c.stored) set(key, c.stored);
    ConfigEngineRedis engine;
    std::u16string buffer = untouched;
    EXPECT_EQ(engine.getString(item, u"", u"abc", buffer.data(), c.size, u"velmor.ini"), c.result);
    EXPECT_EQ(buffer, c.buffer);
  }
}

TEST_F(ConfigEngineRedisTest, EmptyValueDeletesTheKeyAndSucceedsWithoutOne) {
  ConfigEngineRedis engine;
  const auto item = Item(u"Environment", u"Company", false);
  const std::string key = "cnf:velmor.ini:Environment:Company";
  set(key, "old");
  // Storing an empty string instead would leave a key that getString reports as found, so the nil
  // reply below matters.
  EXPECT_EQ(engine.setString(item, u"", u"", u"velmor.ini"), 1u);
  EXPECT_EQ(get(key).type, RespReply::Type::kNil);
  // The key is already gone. Success means that the server carried out the command, not that
  // something was removed.
  EXPECT_EQ(engine.setString(item, u"", u"", u"velmor.ini"), 1u);
  char16_t buffer[8];
  EXPECT_EQ(engine.getString(item, u"", u"def", buffer, 8, u"velmor.ini"), 0u);
  EXPECT_EQ(std::u16string(buffer), u"def");
}

TEST_F(ConfigEngineRedisTest, IntegersAreDecimalTextNarrowedTo32Bits) {
  ConfigEngineRedis engine;
  const auto item = Item(u"Log", u"Client Level", false);
  const std::string key = "cnf:velmor.ini:Log:Client Level";
  EXPECT_EQ(engine.getInt(item, u"", 17, u"velmor.ini"), 17);
  EXPECT_EQ(engine.setInt(item, u"", -7, u"velmor.ini"), 1);
  EXPECT_EQ(get(key).text, "-7");
  EXPECT_EQ(engine.getInt(item, u"", 17, u"velmor.ini"), -7);
  EXPECT_EQ(engine.setInt(item, u"", 0, u"velmor.ini"), 1);
  EXPECT_EQ(get(key).text, "0");
  struct Case {
    const char* stored;
    int32_t expected;
  };
  // Text is read as a wider number and its low 32 bits are kept: 4294967297 is 2^32 + 1 and gives
  // 1, 4294967295 gives -1, and 2147483648 wraps to INT32_MIN. Parsing stops at the first
  // non-digit, so 12abc gives 12, and text with no leading number gives the default 17.
  const Case cases[] = {
      {"4294967297", 1}, {"4294967295", -1}, {"2147483648", INT32_MIN}, {"-2", -2}, {"abc", 17},
      {"", 17},          {"12abc", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    set(key, c.stored);
    EXPECT_EQ(engine.getInt(item, u"", 17, u"velmor.ini"), c.expected);
  }
}

TEST_F(ConfigEngineRedisTest, EnumerationsAreEmptyEvenWithStoredKeys) {
  ConfigEngineRedis engine;
  const auto item = Item(u"Backup", u"Backup Directory", false);
  ASSERT_EQ(engine.setString(item, u"", u"x", u"velmor.ini"), 1u);
  // The key written above does exist, so an empty list from this engine says nothing about what is
  // stored, and lastError stays empty too.
  EXPECT_TRUE(engine.allSections(u"velmor.ini", false).empty());
  EXPECT_TRUE(engine.allSections(u"velmor.ini", true).empty());
  EXPECT_TRUE(engine.allSectionData(u"velmor.ini", false, u"Backup").empty());
  EXPECT_TRUE(engine.lastError().empty());
}

TEST(ConfigEngineRedisUnreachable, FailuresGiveDefaultsAndZeroWithTheClientsError) {
  // The port was picked because it was free, so no server is expected to answer and each command
  // fails at the connection.
  ScopedEnv host("VELMORREDISHOST", "127.0.0.1:" + std::to_string(FreeLoopbackPort()));
  ScopedEnv byIni("VELMORBYINI", std::nullopt);
  ConfigEngineRedis engine;
  const auto item = Item(u"Backup", u"Backup Directory", false);
  EXPECT_EQ(engine.setString(item, u"", u"x", u"velmor.ini"), 0u);
  EXPECT_FALSE(engine.lastError().empty());
  // Deleting an absent key returns 1 when the server answers, so this 0 can come only from the
  // failed command.
  EXPECT_EQ(engine.setString(item, u"", u"", u"velmor.ini"), 0u);
  EXPECT_EQ(engine.setInt(item, u"", 5, u"velmor.ini"), 0);
  EXPECT_EQ(engine.getInt(item, u"", 9, u"velmor.ini"), 9);
  char16_t buffer[8];
  EXPECT_EQ(engine.getString(item, u"", u"dflt", buffer, 8, u"velmor.ini"), 0u);
  EXPECT_EQ(std::u16string(buffer), u"dflt");
  // getString returned 0, as it does for a missing key; here the error text is what reveals the
  // failure.
  EXPECT_FALSE(engine.lastError().empty());
}

TEST(ConfigEngineRedisUnconfigured, ClientWithoutServerFailsWithAnEmptyError) {
  // Both variables are cleared so that the client finds no server to use. Its calls fail while
  // lastError stays empty, so an empty error is no proof of success.
  ScopedEnv host("VELMORREDISHOST", std::nullopt);
  ScopedEnv net("VELMORNET", std::nullopt);
  ScopedEnv byIni("VELMORBYINI", "0");
  ConfigEngineRedis engine;
  const auto item = Item(u"Backup", u"Backup Directory", false);
  EXPECT_EQ(engine.setString(item, u"", u"x", u"velmor.ini"), 0u);
  EXPECT_EQ(engine.getInt(item, u"", 3, u"velmor.ini"), 3);
  EXPECT_TRUE(engine.lastError().empty());
}

}  // namespace
}  // namespace korvelan::config
