// The flat kvlRedis exports: buffers, null pointers, null handles and the process-wide objects.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/c_boundary.h"
#include "kvlredis.h"
#include "redis/test_text.h"
#include "support/redis_server.h"
#include "support/start_together.h"

namespace korvelan::redis {
namespace {

using testing::RedisServer;
using testing::ScopedEnv;

using detail::kAllOnes;

// Each test gets its own server and one client handle. Members are built in declaration order, so
// the server's endpoint exists before host_ puts it in the environment, and both exist before the
// handle is made. Moving host_ above server_ would read an endpoint from an object not yet built.
class ClientExports : public ::testing::Test {
 protected:
  // The handle is made in the constructor's body, not in an initializer, because kvlRedisCreate
  // takes no arguments and needs the two environment settings in place. The destructor's body runs
  // before the members go, so the handle is deleted while its server still exists.
  ClientExports() : host_("VELMORREDISHOST", server_.endpoint()) { handle_ = kvlRedisCreate(); }
  ~ClientExports() override { kvlRedisDelete(handle_); }

  RedisServer server_;
  ScopedEnv host_;
  ScopedEnv byIni_{"VELMORBYINI", std::nullopt};
  void* handle_ = nullptr;
};

TEST_F(ClientExports, GetStringCopiesAsAFixedSizeField) {
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(kvlRedisConnected(handle_), 1);
  ASSERT_EQ(kvlRedisSetString(handle_, u"k", u"abcde", 0, 0), 1);
  // With n = 3 and the value "abcde" the field takes "ab" and a terminator, and the fourth unit
  // keeps its '#'. With n = 10 the rest of the field is filled with zeros. The expected texts
  // carry explicit lengths because a literal read as a plain pointer would end at its first zero
  // unit.
  struct Case {
    uint64_t n;
    std::u16string expected;  // the first n + 1 units afterwards
  } cases[] = {
      {1, std::u16string(u"\0#", 2)},
      {3, std::u16string(u"ab\0#", 4)},
      {5, std::u16string(u"abcd\0#", 6)},
      {6, std::u16string(u"abcde\0#", 7)},
      {10, std::u16string(u"abcde\0\0\0\0\0#", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    char16_t buf[16];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // 7 is neither of the flag's two results, so a call that forgot to write the flag would show.
    int32_t isNil = 7;
    EXPECT_EQ(kvlRedisGetString(handle_, u"k", buf, c.n, &isNil), 1);
    EXPECT_EQ(isNil, 0);
    // Comparing one unit more than the room given proves that nothing is written past it. The
    // largest case reads 11 of the 16 units.
    EXPECT_EQ(std::u16string(buf, c.n + 1), c.expected);
  }
  // A null buffer or room 0 receives nothing; the result and the nil flag are as otherwise.
  char16_t buf[4] = {u'#', u'#', u'#', u'#'};
  int32_t isNil = 7;
  EXPECT_EQ(kvlRedisGetString(handle_, u"k", buf, 0, &isNil), 1);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(isNil, 0);
  EXPECT_EQ(kvlRedisGetString(handle_, u"k", nullptr, 10, nullptr), 1);
}

// A missing key is a success with the nil flag set and an empty or zero value, while a failed call
// returns 0. Callers need both the result and the flag to tell the two apart.
TEST_F(ClientExports, MissingKeysAreNilAndFailuresTouchNothing) {
  char16_t buf[4] = {u'#', u'#', u'#', u'#'};
  int32_t isNil = 0;
  EXPECT_EQ(kvlRedisGetString(handle_, u"absent", buf, 4, &isNil), 1);
  EXPECT_EQ(isNil, 1);
  EXPECT_EQ(buf[0], u'\0');
  int64_t number = 5;
  isNil = 0;
  EXPECT_EQ(kvlRedisGetNum(handle_, u"absent", &number, &isNil), 1);
  EXPECT_EQ(isNil, 1);
  EXPECT_EQ(number, 0);

  void* broken = kvlRedisCreateByArgsLocal(0, nullptr);  // no "-noini": no implementation
  ASSERT_NE(broken, nullptr);
  std::fill(std::begin(buf), std::end(buf), u'#');
  isNil = 7;
  EXPECT_EQ(kvlRedisGetString(broken, u"k", buf, 4, &isNil), 0);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(isNil, 7);
  EXPECT_EQ(kvlRedisGetNum(broken, u"k", &number, &isNil), 0);
  EXPECT_EQ(isNil, 7);
  kvlRedisDelete(broken);

  // A number that doesn't parse: the value is reset, the nil flag untouched.
  ASSERT_EQ(kvlRedisSetString(handle_, u"t", u"text", 0, 0), 1);
  // The value was left at 0 by the missing key above, so it is set again to make the reset
  // visible. The flag still holds the 7 from the failing handle.
  number = 5;
  EXPECT_EQ(kvlRedisGetNum(handle_, u"t", &number, &isNil), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(isNil, 7);
  EXPECT_EQ(std::u16string(kvlRedisLastEror(handle_)),
            u"redissingle: host: 127.0.0.1, error: invalid stoll argument");
}

TEST_F(ClientExports, NullTextsAndOutPointersAreAllowed) {
  // A null key and a null value both act as empty text, so this creates a real entry under the
  // empty key, which the last two lines remove again.
  EXPECT_EQ(kvlRedisSetString(handle_, nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(server_.command({"EXISTS", ""}).integer, 1);
  EXPECT_EQ(server_.command({"GET", ""}).text, "");
  EXPECT_EQ(kvlRedisSetNum(handle_, u"n", 41, 0, 0), 1);
  EXPECT_EQ(kvlRedisGetNum(handle_, u"n", nullptr, nullptr), 1);
  EXPECT_EQ(kvlRedisIncrementKey(handle_, u"n", nullptr), 1);
  int64_t number = 0;
  EXPECT_EQ(kvlRedisIncrementKey(handle_, u"n", &number), 1);
  // 41 becomes 42 in the call without an out pointer and 43 in the next, so leaving out the result
  // doesn't skip the increment.
  EXPECT_EQ(number, 43);
  EXPECT_EQ(kvlRedisGetBinary(handle_, u"n", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(kvlRedisSetBinary(handle_, u"b", nullptr, 0, 0, 0), 1);
  // Appending nothing to an empty value gives the length 0, which is a success here; failure has
  // the separate result kAllOnes.
  EXPECT_EQ(kvlRedisAppendBinary(handle_, u"b", nullptr, 0), 0u);
  EXPECT_EQ(kvlRedisDelKey(handle_, nullptr), 1);
  EXPECT_EQ(server_.command({"EXISTS", ""}).integer, 0);
}

TEST_F(ClientExports, BinaryValuesKeepEveryByte) {
  // Zero bytes at both ends and 0xff in the middle would expose a path that measures the value as
  // text or converts its characters.
  const unsigned char bytes[] = {0, 1, 2, 0xff, 0};
  ASSERT_EQ(kvlRedisSetBinary(handle_, u"b", bytes, sizeof bytes, 0, 0), 1);
  // The result is the new total length, 5 + 2 = 7, not the number of bytes added.
  EXPECT_EQ(kvlRedisAppendBinary(handle_, u"b", bytes, 2), 7u);
  // Appending doesn't create a missing key. The read of the same key below finds it still absent.
  EXPECT_EQ(kvlRedisAppendBinary(handle_, u"absent", bytes, 2), kAllOnes);
  void* data = nullptr;
  uint64_t size = 0;
  int32_t isNil = 7;
  ASSERT_EQ(kvlRedisGetBinary(handle_, u"b", &data, &size, &isNil), 1);
  EXPECT_EQ(isNil, 0);
  ASSERT_EQ(size, 7u);
  EXPECT_EQ(std::memcmp(data, bytes, sizeof bytes), 0);
  // data and size still hold the previous result, so the null and the 0 that follow show that a
  // nil reply clears both.
  ASSERT_EQ(kvlRedisGetBinary(handle_, u"absent", &data, &size, &isNil), 1);
  EXPECT_EQ(isNil, 1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

// Null data is accepted with size 0, as an empty value, but refused with any other size. The
// refusal must leave the stored value alone and the connection usable, since it concerns the
// arguments and not the server.
TEST_F(ClientExports, NullDataWithASizeFailsAndKeepsTheValue) {
  ASSERT_EQ(kvlRedisSetString(handle_, u"b", u"kept", 0, 0), 1);
  EXPECT_EQ(kvlRedisSetBinary(handle_, u"b", nullptr, 100, 0, 0), 0);
  EXPECT_EQ(std::u16string(kvlRedisLastEror(handle_)),
            u"redissingle: host: 127.0.0.1, error: null data with a non-zero size");
  EXPECT_EQ(kvlRedisAppendBinary(handle_, u"b", nullptr, 100), kAllOnes);
  EXPECT_EQ(std::u16string(kvlRedisLastEror(handle_)),
            u"redissingle: host: 127.0.0.1, error: null data with a non-zero size");
  EXPECT_EQ(server_.command({"GET", "b"}).text, "kept");
  EXPECT_EQ(kvlRedisConnected(handle_), 1);
}

TEST_F(ClientExports, FlagsLocksAndDurations) {
  ASSERT_EQ(kvlRedisSetString(handle_, u"k", u"first", 0, 2), 1);
  EXPECT_EQ(kvlRedisSetString(handle_, u"k", u"second", 0, 2), 0);  // 2 counts as true
  EXPECT_EQ(std::u16string(kvlRedisLastEror(handle_)),
            u"redissingle: host: 127.0.0.1, error: the key is already exists");
  // A negative flag counts as true as well, and the number variant refuses an existing key just as
  // the text variant does.
  EXPECT_EQ(kvlRedisSetNum(handle_, u"k", 1, 0, -1), 0);
  EXPECT_EQ(server_.command({"GET", "k"}).text, "first");

  EXPECT_EQ(kvlRedisLockKey(handle_, u"job"), 1);
  // TTL answers -1 for a key without expiry and -2 for a missing one, so this also proves that the
  // lock is stored under the key's name with ":lock" added.
  EXPECT_EQ(server_.command({"TTL", "job:lock"}).integer, -1);  // no expiry of its own
  EXPECT_EQ(kvlRedisLockedKey(handle_, u"job"), 1);
  EXPECT_EQ(kvlRedisUnlockKey(handle_, u"job"), 1);
  EXPECT_EQ(kvlRedisLockedKey(handle_, u"job"), 0);

  EXPECT_GT(kvlRedisLastCommandDuration(handle_), 0.0);
  EXPECT_GT(kvlRedisAccDurationGet(handle_), 0.0);
  kvlRedisAccDurationReset(handle_);
  // Comparing with exactly 0.0 is sound because no command runs between the reset and this read.
  EXPECT_EQ(kvlRedisAccDurationGet(handle_), 0.0);
  // This handle was made without arguments, so the option text comes from the host setting in the
  // environment.
  EXPECT_EQ(std::u16string(kvlRedisCmdParams(handle_)), u"-rh " + server_.endpoint16());
  const char16_t* ref = kvlRedisGetStringRef(handle_, u"k");
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(std::u16string(ref), u"first");
}

TEST_F(ClientExports, LastErrorBufferIsSharedByAllHandles) {
  void* other = kvlRedisCreateByArgs(2, std::array<const char16_t*, 2>{u"-rh", u"nowhere"}.data());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(kvlRedisGetString(other, u"k", nullptr, 0, nullptr), 0);
  const char16_t* first = kvlRedisLastEror(other);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the wording of the error itself open.
  EXPECT_EQ(std::u16string(first).rfind(u"redissingle: host: , error: ", 0), 0u);
  const char16_t* second = kvlRedisLastEror(handle_);
  EXPECT_EQ(std::u16string(second), u"");
  EXPECT_EQ(std::u16string(first), u"");  // the same buffer, now with the latest text
  kvlRedisDelete(other);
}

// Two threads, each with its own handle and its own failure text, read their texts at once: each
// sees only its own, and no text is freed under its reader.
TEST_F(ClientExports, LastErrorTextIsPerThread) {
  void* refused =
      kvlRedisCreateByArgs(2, std::array<const char16_t*, 2>{u"-rh", u"nowhere"}.data());
  ASSERT_NE(refused, nullptr);
  ASSERT_EQ(kvlRedisSetString(handle_, u"k", u"v", 0, 0), 1);
  // The key exists by now, so the last argument makes this write fail and gives the first handle a
  // text of its own.
  ASSERT_EQ(kvlRedisSetString(handle_, u"k", u"v", 0, 1), 0);
  ASSERT_EQ(kvlRedisGetString(refused, u"k", nullptr, 0, nullptr), 0);
  // Both texts are copied at once: the two calls share this thread's buffer, and kept pointers
  // would both show the second text.
  const std::u16string existsText = kvlRedisLastEror(handle_);
  const std::u16string refusedText = kvlRedisLastEror(refused);
  // If the two texts were equal, a thread that saw the other's text would go unnoticed below.
  ASSERT_NE(existsText, refusedText);
  void* handles[] = {handle_, refused};
  const std::u16string* expected[] = {&existsText, &refusedText};
  EXPECT_EQ(
      korvelan::testing::FailuresOnThreads(
          2, 100000, [&](int t, int) { return kvlRedisLastEror(handles[t]) == *expected[t]; }),
      (std::vector<int>{0, 0}));
  kvlRedisDelete(refused);
}

// The out parameters start with recognisable values, which are checked at the end: a call on a
// null handle must report failure through its result and write nothing. Appending reports
// kAllOnes, since 0 is a possible length.
TEST(ClientExportsWithoutServer, NullHandleGivesTheFailureResults) {
  char16_t buf[2] = {u'#', u'#'};
  int32_t isNil = 7;
  int64_t number = 5;
  void* data = &number;
  uint64_t size = 3;
  EXPECT_EQ(kvlRedisConnected(nullptr), 0);
  EXPECT_EQ(std::u16string(kvlRedisLastEror(nullptr)), u"");
  EXPECT_EQ(kvlRedisGetString(nullptr, u"k", buf, 2, &isNil), 0);
  EXPECT_EQ(kvlRedisGetStringRef(nullptr, u"k"), nullptr);
  EXPECT_EQ(kvlRedisSetString(nullptr, u"k", u"v", 0, 0), 0);
  EXPECT_EQ(kvlRedisGetNum(nullptr, u"k", &number, &isNil), 0);
  EXPECT_EQ(kvlRedisSetNum(nullptr, u"k", 1, 0, 0), 0);
  EXPECT_EQ(kvlRedisGetBinary(nullptr, u"k", &data, &size, &isNil), 0);
  EXPECT_EQ(kvlRedisSetBinary(nullptr, u"k", "x", 1, 0, 0), 0);
  EXPECT_EQ(kvlRedisAppendBinary(nullptr, u"k", "x", 1), kAllOnes);
  EXPECT_EQ(kvlRedisDelKey(nullptr, u"k"), 0);
  EXPECT_EQ(kvlRedisLockKey(nullptr, u"k"), 0);
  EXPECT_EQ(kvlRedisLockedKey(nullptr, u"k"), 0);
  EXPECT_EQ(kvlRedisUnlockKey(nullptr, u"k"), 0);
  EXPECT_EQ(kvlRedisIncrementKey(nullptr, u"k", &number), 0);
  EXPECT_EQ(kvlRedisLastCommandDuration(nullptr), 0.0);
  kvlRedisAccDurationReset(nullptr);
  EXPECT_EQ(kvlRedisAccDurationGet(nullptr), 0.0);
  EXPECT_EQ(std::u16string(kvlRedisCmdParams(nullptr)), u"");
  kvlRedisDelete(nullptr);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(isNil, 7);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(data, &number);
  EXPECT_EQ(size, 3u);
}

// Handles are per thread, the environment is not: one thread reading it through cmdParams while
// another writes it through an argument list must not crash (a catch for the sanitizer build).
TEST(ClientExportsWithoutServer, EnvironmentIsSharedSafelyAcrossThreads) {
  std::vector<std::unique_ptr<ScopedEnv>> saved;
  for (const char* name : {"VELMORBYINI", "VELMORREDISHOST", "VELMORREDISCLUSTERNAME"}) {
    saved.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  // The ten names match the options "-r0" to "-r9" that the loop below passes.
  for (int digit = 0; digit < 10; ++digit) {
    saved.push_back(
        std::make_unique<ScopedEnv>("VELMORREDISSENTINEL" + std::to_string(digit), std::nullopt));
  }
  const char16_t* local[] = {u"-rh", u"nowhere", u"-noini"};
  void* reader = kvlRedisCreateByArgsLocal(3, local);
  ASSERT_NE(reader, nullptr);
  std::atomic<bool> done{false};
  std::thread readerThread([&] {
    while (!done) {
      const std::u16string params = kvlRedisCmdParams(reader);
      // The loop keeps changing the Sentinel settings, so what follows this prefix varies and
      // isn't checked.
      EXPECT_EQ(params.rfind(u"-rh :0", 0), 0u);
    }
  });
  // Variables come and go, so the environment's array is rebuilt under the reader.
  for (int round = 0; round < 20000; ++round) {
    const std::u16string option = u"-r" + std::u16string(1, char16_t(u'0' + round % 10));
    const std::u16string value =
        round % 20 < 10 ? u"127.0.0.1:" + std::u16string(round % 7 + 1, u'9') : u"";
    const char16_t* args[] = {option.c_str(), value.c_str()};
    kvlRedisDelete(kvlRedisCreateByArgsLocal(2, args));
  }
  // The reader loops until it sees this flag, so it must be set before the join, which would
  // otherwise never return.
  done = true;
  readerThread.join();
  kvlRedisDelete(reader);
}

// Makes the process-wide client from the settings a local client left in the environment.
TEST(ClientExportsWithoutServer, GlobalClientIsMadeOnceAndNeverDeleted) {
  RedisServer server;
  // The host starts without a value, so the endpoint that the global client connects to below can
  // come only from the local client's arguments.
  ScopedEnv host("VELMORREDISHOST", std::nullopt);
  ScopedEnv byIni("VELMORBYINI", std::nullopt);
  const std::u16string endpoint = server.endpoint16();
  // A local client without "-noini" only leaves its settings for the global one.
  const char16_t* args[] = {u"-rh", endpoint.c_str()};
  void* local = kvlRedisCreateByArgsLocal(2, args);
  EXPECT_EQ(kvlRedisConnected(local), 0);
  EXPECT_EQ(kvlRedisSetString(local, u"k", u"v", 0, 0), 0);
  // The local handle is gone before the global client is first asked for, which shows that the
  // settings outlive the handle that brought them.
  kvlRedisDelete(local);
  void* global = kvlRedisGetGlobal();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(kvlRedisGetGlobal(), global);
  EXPECT_EQ(kvlRedisConnected(global), 1);
  // Deleting the global handle must have no effect; the write and the server's own answer after it
  // prove that the client still works.
  kvlRedisDelete(global);
  EXPECT_EQ(kvlRedisSetString(global, u"k", u"v", 0, 0), 1);
  EXPECT_EQ(server.command({"GET", "k"}).text, "v");
  ::unsetenv("VELMORREDISHOST");
  // Taking the setting away doesn't bring a new client: the settings matter at the first call, and
  // later calls return the same object.
  EXPECT_EQ(kvlRedisGetGlobal(), global);
}

// Sixteen threads make the first call together: one client is made and every thread gets it.
TEST(ClientExportsWithoutServer, SimultaneousFirstGlobalCallsMakeOneClient) {
  RedisServer server;
  ScopedEnv host("VELMORREDISHOST", server.endpoint());
  ScopedEnv byIni("VELMORBYINI", std::nullopt);
  constexpr int kThreads = 16;
  std::array<void*, kThreads> handles{};
  korvelan::testing::StartTogether(kThreads, [&](int t) { handles[t] = kvlRedisGetGlobal(); });
  // Sixteen null results would also be equal to one another, so the first is checked before the
  // comparison.
  ASSERT_NE(handles[0], nullptr);
  for (void* h : handles) EXPECT_EQ(h, handles[0]);
  EXPECT_EQ(kvlRedisSetString(handles[0], u"k", u"v", 0, 0), 1);
  EXPECT_EQ(kvlRedisConnected(handles[0]), 1);
}

}  // namespace
}  // namespace korvelan::redis
