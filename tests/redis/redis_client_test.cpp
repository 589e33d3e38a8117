// RedisClient: the choice of implementation from the environment, and the argument list that
// writes the environment.
#include "korvelan/redis/redis_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "common/c_boundary.h"
#include "redis/test_text.h"
#include "support/redis_server.h"

namespace korvelan::redis {
namespace {

using testing::RedisServer;
using testing::ScopedEnv;
using testing::U16;
using testing::U8;

// Copies the value at once, because the pointer from getenv may go stale at the next setenv. An
// unset variable gives nullopt and one set to the empty text gives "", two states that the tests
// tell apart.
std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Every test starts from an environment without Redis settings and gets the old one back.
class RedisClientTest : public ::testing::Test {
 protected:
  // Puts six named variables and the ten Sentinel ones, digits 0 to 9, under a guard before the
  // test body runs. A variable that a test sets but this list lacks would leak into later tests.
  RedisClientTest() {
    std::vector<std::string> names = {"VELMORREDISHOST",    "VELMORREDISPASSWORD",
                                      "VELMORREDISTIMEOUT", "VELMORREDISCLUSTERNAME",
                                      "VELMORBYINI",        "VELMORNET"};
    for (char d = '0'; d <= '9'; ++d) names.push_back(std::string("VELMORREDISSENTINEL") + d);
    for (const auto& name : names)
      saved_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  // Overwrites without a guard of its own: undoing the change is left to the guards in saved_, so
  // use it only for names that the constructor lists.
  static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  // The client made from an argument list.
  static std::unique_ptr<RedisClient> FromArgs(std::vector<const char16_t*> args, bool connect) {
    // The pointer array is a by-value parameter and ends with this call, while the texts it points
    // to belong to the caller.
    return std::make_unique<RedisClient>(static_cast<int64_t>(args.size()), args.data(), connect);
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> saved_;
};

// Checks the whole surface of a client that chose no implementation: each operation fails, and the
// outputs, preset to recognisable values, come back unchanged.
void ExpectNoImplementation(RedisClient& client) {
  std::u16string value = u"kept";
  bool isNil = true;
  EXPECT_FALSE(client.getString(u"k", value, isNil));
  EXPECT_EQ(value, u"kept");
  EXPECT_TRUE(isNil);
  int64_t number = 7;
  EXPECT_FALSE(client.getNum(u"k", number, isNil));
  EXPECT_FALSE(client.incrKey(u"k", number));
  EXPECT_EQ(number, 7);
  // A valid address and a size of 3 go in, so a failing getBinary that cleared either one would be
  // noticed.
  void* data = &number;
  uint64_t size = 3;
  EXPECT_FALSE(client.getBinary(u"k", &data, size, isNil));
  EXPECT_EQ(data, &number);
  EXPECT_EQ(size, 3u);
  EXPECT_FALSE(client.setString(u"k", u"v", 0, false));
  EXPECT_FALSE(client.setNum(u"k", 1, 0, false));
  EXPECT_FALSE(client.setBinary(u"k", "x", 1, 0, false));
  EXPECT_EQ(client.appendBinary(u"k", "x", 1), detail::kAllOnes);
  EXPECT_FALSE(client.delKey(u"k"));
  EXPECT_FALSE(client.lockKey(u"k", 0));
  EXPECT_FALSE(client.lockedKey(u"k"));
  EXPECT_FALSE(client.unlockKey(u"k"));
  EXPECT_EQ(client.lastCommandDuration(), 0.0);
  client.accDurationReset();
  EXPECT_EQ(client.accDurationGet(), 0.0);
  EXPECT_EQ(client.lastError(), u"");
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.cmdParams(), u"");
  RedisClientInterface& asInterface = client;
  EXPECT_EQ(asInterface.getStringRef(u"k"), nullptr);
}

TEST_F(RedisClientTest, WithoutSettingsThereIsNoImplementation) {
  RedisClient client;
  ExpectNoImplementation(client);
  // The exact text "0" counts as no setting when there is no host. The next test shows that "00"
  // does choose a client.
  Set("VELMORBYINI", "0");
  RedisClient byIniZero;
  ExpectNoImplementation(byIniZero);
}

// The command-line text shows which choice was made: empty means no implementation. Only that text
// is compared, so no row depends on a server listening at the default address.
TEST_F(RedisClientTest, ChoosesTheSingleServerClient) {
  struct Case {
    const char* name;
    const char* value;
    const char16_t* params;
  } cases[] = {
      {"VELMORNET", "x", u"-rh 127.0.0.1:6379"},    // its presence alone counts
      {"VELMORNET", "", u""},                       // set to the empty text: not set
      {"VELMORBYINI", "1", u"-rh 127.0.0.1:6379"},  //
      {"VELMORBYINI", "00", u"-rh 127.0.0.1:6379 -noini"},
      {"VELMORBYINI", "", u""},                   //
      {"VELMORREDISHOST", "", u""},               //
      {"VELMORREDISHOST", "nowhere", u"-rh :0"},  // a host given, with nothing to reach
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // The guard lives for one round, so each row sees its own variable and nothing from the row
    // before. It is declared ahead of the client and therefore outlives it.
    ScopedEnv env(c.name, std::string(c.value));
    RedisClient client;
    EXPECT_EQ(client.cmdParams(), c.params);
  }
}

TEST_F(RedisClientTest, ConnectsToTheConfiguredServer) {
  RedisServer server;
  Set("VELMORREDISHOST", server.endpoint());
  RedisClient client;
  EXPECT_TRUE(client.connected());
  EXPECT_TRUE(client.setString(u"k", u"v", 0, false));
  // Asks the server directly, so the write is proved without relying on the client's own reads.
  EXPECT_EQ(server.command({"GET", "k"}).text, "v");
  EXPECT_EQ(client.cmdParams(), u"-rh " + server.endpoint16());
}

// Leading blanks and a sign are accepted and reading stops at the first non-digit, so "10x" gives
// 10. Text without a number gives the default of 6, and so does 99999999999, which does not fit in
// 32 bits and is not clamped.
TEST_F(RedisClientTest, ReadsTheTimeoutAsWcstolDoes) {
  struct Case {
    const char* text;
    const char16_t* params;
  } cases[] = {
      {"abc", u"-rn g -r0 :0 -rr 6"},  {"99999999999", u"-rn g -r0 :0 -rr 6"},
      {" 12", u"-rn g -r0 :0 -rr 12"}, {"10x", u"-rn g -r0 :0 -rr 10"},
      {"-5", u"-rn g -r0 :0 -rr -5"},  {"0", u"-rn g -r0 :0 -rr 0"},
  };
  // The time-out shows up in the list as -rr beside the Sentinel settings, so a group name and one
  // Sentinel are needed to see it. "nowhere" has no port and is printed as ":0".
  Set("VELMORREDISCLUSTERNAME", "g");
  Set("VELMORREDISSENTINEL0", "nowhere");  // a Sentinel that is never contacted
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Set("VELMORREDISTIMEOUT", c.text);
    RedisClient client;
    EXPECT_EQ(client.cmdParams(), c.params);
    EXPECT_FALSE(client.connected());
  }
}

TEST_F(RedisClientTest, ReadsSentinelsInDigitOrderOnlyWithAGroupName) {
  const std::string dead1 = "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  const std::string dead3 = "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  // Digit 3 is set before digit 1 to show that the digit decides the order, not the order of
  // setting. The list then renumbers by place: variables 1 and 3 become -r0 and -r1.
  Set("VELMORREDISSENTINEL3", dead3);
  Set("VELMORREDISSENTINEL1", dead1);
  Set("VELMORREDISSENTINEL5", "127.0.0.1:port");  // left out: its port is no number
  Set("VELMORREDISTIMEOUT", "1");
  {
    RedisClient noGroup;  // Sentinel settings without a group name are not read
    ExpectNoImplementation(noGroup);
  }
  Set("VELMORREDISCLUSTERNAME", "g");
  RedisClient client;
  EXPECT_EQ(client.cmdParams(), U16("-rn g -r0 " + dead1 + " -r1 " + dead3 + " -rr 1"));
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.lastError(), u"sentinel: 127.0.0.1: Connection refused");
}

TEST_F(RedisClientTest, GroupWithoutUsableSentinelFallsBackToTheSingleServer) {
  Set("VELMORREDISCLUSTERNAME", "g");
  // The only Sentinel has an unusable port, which leaves the group without any. The first client
  // finds no host either and gets no implementation; the second finds one and takes the single
  // server.
  Set("VELMORREDISSENTINEL0", "127.0.0.1:x");
  {
    RedisClient client;
    ExpectNoImplementation(client);
  }
  RedisServer server;
  Set("VELMORREDISHOST", server.endpoint());
  RedisClient client;
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.cmdParams(), u"-rh " + server.endpoint16());
}

TEST_F(RedisClientTest, ArgumentListWritesTheEnvironment) {
  Set("VELMORREDISPASSWORD", "old");
  // Entries that are no known option, such as the program name and the upper-case "-RH", are
  // passed over. The empty value after "-rp" removes the password set just above.
  auto client = FromArgs({u"program.exe", u"-rh", u"h:1", u"-rn", u"grp", u"-rp", u"", u"-rr", u"3",
                          u"-r7", u"s:7", u"-RH", u"upper", u"-r10", u"x", u"-rh", u"h:2"},
                         false);
  EXPECT_EQ(Env("VELMORBYINI"), "1");
  EXPECT_EQ(Env("VELMORREDISHOST"), "h:2");  // a later occurrence wins
  EXPECT_EQ(Env("VELMORREDISCLUSTERNAME"), "grp");
  EXPECT_EQ(Env("VELMORREDISPASSWORD"), std::nullopt);  // an empty value removes it
  EXPECT_EQ(Env("VELMORREDISTIMEOUT"), "3");
  EXPECT_EQ(Env("VELMORREDISSENTINEL7"), "s:7");
  // "-r10" must not be taken for "-r1" with something left over, which would put "x" into this
  // variable.
  EXPECT_EQ(Env("VELMORREDISSENTINEL1"), std::nullopt);
  ExpectNoImplementation(*client);  // connect false and no "-noini"
}

// An option takes the next entry as its value whatever it looks like, so in {"-rh", "-noini"} the
// host becomes "-noini" and the ini variable stays "1". A null after "-rh" does not disturb the
// pair that follows.
TEST_F(RedisClientTest, ArgumentListEdgeCases) {
  struct Case {
    const char* name;
    std::vector<const char16_t*> args;
    std::optional<std::string> byIni, host;
  } cases[] = {
      {"empty list", {}, "1", std::nullopt},
      {"option last is ignored", {u"-rh"}, "1", std::nullopt},
      {"noini first", {u"-noini"}, "0", std::nullopt},
      {"noini last", {u"-rh", u"h:1", u"-noini"}, "0", "h:1"},
      {"value that looks like an option", {u"-rh", u"-noini"}, "1", "-noini"},
      {"null and empty entries", {nullptr, u"", u"-rh", nullptr, u"-rh", u"h:3"}, "1", "h:3"},
  };
  // Each list writes the real environment, so the host is cleared per round; otherwise "h:1" from
  // one row would show up in a later row that expects no host.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unsetenv("VELMORREDISHOST");
    auto client = FromArgs(c.args, false);
    EXPECT_EQ(Env("VELMORBYINI"), c.byIni);
    EXPECT_EQ(Env("VELMORREDISHOST"), c.host);
  }
  ::unsetenv("VELMORREDISHOST");
  // A negative count is treated as an empty list, which still writes "1". The next client has a
  // positive count with a null list, whose entries must not be read.
  RedisClient negative(-3, nullptr, false);
  EXPECT_EQ(Env("VELMORBYINI"), "1");
  RedisClient nullList(2, nullptr, false);
  ExpectNoImplementation(nullList);
  // With connect, the "1" that every list writes is enough for the default server.
  RedisClient connect(0, nullptr, true);
  EXPECT_EQ(connect.cmdParams(), u"-rh 127.0.0.1:6379");
}

TEST_F(RedisClientTest, NoIniAloneChoosesNothingWithoutAHost) {
  // "-noini" writes "0", which without a host chooses nothing, even though the same option makes a
  // client connect once a host is given.
  auto client = FromArgs({u"-noini"}, false);
  EXPECT_EQ(Env("VELMORBYINI"), "0");
  ExpectNoImplementation(*client);
}

TEST_F(RedisClientTest, NoIniOrConnectMakesTheClientConnect) {
  RedisServer server;
  const std::u16string endpoint = server.endpoint16();
  auto local = FromArgs({u"-rh", endpoint.c_str(), u"-noini"}, false);
  EXPECT_TRUE(local->connected());
  EXPECT_EQ(local->cmdParams(), u"-rh " + endpoint + u" -noini");
  // This list has no "-noini", so it writes "1" over the "0" of the list before, and the suffix
  // disappears from the parameters.
  auto connected = FromArgs({u"-rh", endpoint.c_str()}, true);
  EXPECT_TRUE(connected->connected());
  EXPECT_EQ(connected->cmdParams(), u"-rh " + endpoint);
  // The settings stay for later clients and child processes.
  RedisClient later;
  EXPECT_TRUE(later.connected());
}

TEST_F(RedisClientTest, CmdParamsCarriesTheSettingsToAnotherClient) {
  testing::RedisServerOptions options;
  options.password = "pw";
  RedisServer server(options);
  Set("VELMORREDISHOST", server.endpoint());
  Set("VELMORREDISPASSWORD", "pw");
  RedisClient parent;
  ASSERT_TRUE(parent.connected());
  // Read the list back as a child process would get it.
  std::vector<std::u16string> words;
  std::u16string params = parent.cmdParams();
  // Splits at single blanks. For the last word end becomes the size, so start moves to size + 1
  // and the loop stops: "-rh a" gives "-rh" at 0 and "a" at 4, then start is 6 against a size of
  // 5.
  for (size_t start = 0, end; start <= params.size(); start = end + 1) {
    end = params.find(u' ', start);
    if (end == std::u16string::npos) end = params.size();
    words.push_back(params.substr(start, end - start));
  }
  // These pointers lead into words, which must not grow or change from here on: a reallocation
  // would leave them dangling.
  std::vector<const char16_t*> args;
  for (const auto& w : words) args.push_back(w.c_str());
  ::unsetenv("VELMORREDISHOST");
  ::unsetenv("VELMORREDISPASSWORD");
  // Host and password were removed from the environment just before, so the child can have them
  // only from the list. Connecting to a server with a password proves that both were carried over.
  auto child = FromArgs(args, true);
  EXPECT_TRUE(child->connected());
  EXPECT_TRUE(child->setString(u"k", u"from child", 0, false));
}

}  // namespace
}  // namespace korvelan::redis
