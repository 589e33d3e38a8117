/*
 * Drives the exported kvl functions the way an outside caller would, and checks their results
 * against the INI files, the environment and a Redis server. The exports share one store for the
 * process, made when first needed, which holds the chosen engine and the current user;
 * kvlConfClear drops it, so the fixture calls it around a test. The global allocation functions
 * are replaced for the whole program, which lets the last test make a chosen allocation fail while
 * an export runs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/store_test_env.h"
#include "kvlredis.h"
#include "platform/environment.h"
#include "platform/utf8.h"
#include "support/redis_server.h"
#include "support/start_together.h"
#include "support/temp_dir.h"

// Allocation failures on demand: the allocation numbered gFailAt (counting from 0 after arming)
// throws std::bad_alloc, as an exhausted heap would.
namespace {
// Below zero means disarmed. The counter is a plain variable, so it may be armed only while a
// single thread allocates; in the test with two threads it stays negative and is merely read.
long gFailAt = -1;
bool gFired = false;

void* Allocate(std::size_t size) {
  // With gFailAt at 2, the first two allocations lower it to 1 and 0, and the third throws and
  // leaves it at -1. That disarms it, so a call sees one failure and its later allocations go to
  // malloc as usual.
  if (gFailAt >= 0 && gFailAt-- == 0) {
    gFired = true;
    throw std::bad_alloc();
  }
  // malloc may answer null for size 0, but operator new must give a usable pointer, hence at least
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Storage comes from malloc, so the delete forms are replaced along with the new forms and give it
// to free; the library's own delete need not match.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace korvelan::config {
namespace {

namespace fs = std::filesystem;
using platform::GetEnv;
using testing::RedisServer;
using testing::ScopedEnv;
using testing::TempDir;

constexpr int32_t kCompany = 13;       // [Environment] Company, shared
constexpr int32_t kClientLevel = 144;  // [Log] Client Level, shared
constexpr int32_t kTabs = 255;         // [Tabs], per user, the suffix names the key
constexpr int32_t kNoRow = 129;

// Turns a null result into a visible text, so a comparison fails with a message instead of
// crashing. It also copies the text before a later call can replace it.
std::u16string Str(const char16_t* text) { return text ? std::u16string(text) : u"(null)"; }

// A private Windows directory and current directory bin/, no store variables set, and no
// process-wide store before and after each test.
class StoreExportsTest : public ::testing::Test {
 protected:
  StoreExportsTest() {
    fs::create_directories(tmp_.file("windows"));
    kvlConfClear();
  }
  // Runs before the members are destroyed, so the store goes while its directories and variables
  // are still in place.
  ~StoreExportsTest() override { kvlConfClear(); }

  std::u16string windowsFile(const std::string& name) const {
    return platform::Utf8ToUtf16(tmp_.file("windows/" + name));
  }

  TempDir tmp_;
  testing::ScopedCurrentDir cwd_{tmp_.file("bin")};
  testing::StoreTestEnv env_{tmp_};
};

TEST_F(StoreExportsTest, CurrentUserNeedsAStoreAndEndsWithIt) {
  ScopedEnv user("VELMORINIUSER", "9");
  EXPECT_EQ(kvlConfGetCurrentUser(), 0);
  // Still no store: one would have taken 9 from the environment.
  EXPECT_EQ(kvlConfGetCurrentUser(), 0);
  kvlConfSetCurrentUser(7);
  EXPECT_EQ(kvlConfGetCurrentUser(), 7);
  EXPECT_EQ(GetEnv(u"VELMORINIUSER"), u"7");
  kvlConfClear();
  EXPECT_EQ(kvlConfGetCurrentUser(), 0);
  kvlConfClear();  // without a store: nothing to do
}

TEST_F(StoreExportsTest, IntegersUseTheLow32BitsOfTheArgument) {
  EXPECT_EQ(kvlConfGetInt(kNoRow, (int64_t{1} << 32) + 1, nullptr), 1);
  // 2^32 - 1 has all of its low 32 bits set, which is -1 as a signed number; 2^32 + 1 above leaves
  // 1.
  EXPECT_EQ(kvlConfGetInt(kNoRow, (int64_t{1} << 32) - 1, nullptr), -1);
  EXPECT_EQ(kvlConfSetInt(kNoRow, 5, nullptr), 0);
  EXPECT_EQ(kvlConfSetInt(kClientLevel, (int64_t{1} << 32) + 5, nullptr), 1);
  EXPECT_EQ(kvlConfGetInt(kClientLevel, 0, u""), 5);
  // The suffix is joined to the key without a separator, so the file gets the key Client Level2.
  EXPECT_EQ(kvlConfSetIntPfx(kClientLevel, u"2", -3, nullptr), 1);
  EXPECT_EQ(kvlConfGetIntPfx(kClientLevel, u"2", 0, nullptr), -3);
  EXPECT_NE(tmp_.read("windows/velmor.ini").find("Client Level2=-3"), std::string::npos);
}

TEST_F(StoreExportsTest, NullTextsCountAsEmptyAndNullBuffersReceiveNothing) {
  std::u16string buffer(8, u'#');
  EXPECT_EQ(kvlConfGetString(kNoRow, nullptr, buffer.data(), 8, nullptr), 0u);
  // The whole room of 8 units is zeroed, not just the place of the terminator.
  EXPECT_EQ(buffer, std::u16string(8, u'\0'));
  EXPECT_EQ(kvlConfGetString(kNoRow, u"abc", nullptr, 8, nullptr), 0u);
  EXPECT_EQ(kvlConfGetString(kCompany, u"abc", nullptr, 8, nullptr), 0u);
  EXPECT_EQ(kvlConfGetStringSecPfx(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(kvlConfSetStringSecPfx(nullptr, nullptr, nullptr, u"x", nullptr), 0u);
  EXPECT_NE(kvlConfSetString(kCompany, u"Acme", nullptr), 0u);
  // A null value deletes the key.
  EXPECT_NE(kvlConfSetStringPfx(kCompany, nullptr, nullptr, nullptr), 0u);
  buffer.assign(8, u'#');
  EXPECT_EQ(kvlConfGetString(kCompany, u"gone", buffer.data(), 8, nullptr), 4u);
  EXPECT_EQ(Str(buffer.c_str()), u"gone");
}

TEST_F(StoreExportsTest, FormsWithAndWithoutSuffixOrSectionAgree) {
  EXPECT_NE(kvlConfSetStringSec(u"Environment", u"Company", u"Acme", nullptr), 0u);
  // The key is empty here, so the suffix Main becomes the whole key.
  EXPECT_NE(kvlConfSetStringSecPfx(u"Tabs", u"", u"Main", u"left", nullptr), 0u);
  struct Case {
    const char* name;
    std::function<uint64_t(char16_t*, uint64_t)> read;
    uint64_t result;
    const char16_t* text;
  };
  const Case cases[] = {
      {"by key", [](char16_t* b, uint64_t n) { return kvlConfGetString(kCompany, u"", b, n, u""); },
       4, u"Acme"},
      {"by key, empty suffix",
       [](char16_t* b, uint64_t n) { return kvlConfGetStringPfx(kCompany, u"", u"", b, n, u""); },
       4, u"Acme"},
      {"by section",
       [](char16_t* b, uint64_t n) {
         return kvlConfGetStringSec(u"Environment", u"Company", u"", b, n, u"");
       },
       4, u"Acme"},
      {"by section, empty suffix",
       [](char16_t* b, uint64_t n) {
         return kvlConfGetStringSecPfx(u"Environment", u"Company", nullptr, u"", b, n, nullptr);
       },
       4, u"Acme"},
      {"whole section by key",
       [](char16_t* b, uint64_t n) { return kvlConfGetStringPfx(kTabs, u"Main", u"", b, n, u""); },
       4, u"left"},
      {"whole section by section",
       [](char16_t* b, uint64_t n) {
         return kvlConfGetStringSecPfx(u"Tabs", u"", u"Main", u"", b, n, u"");
       },
       4, u"left"},
      {"cut to the room",
       [](char16_t* b, uint64_t) { return kvlConfGetString(kCompany, u"", b, 3, u""); }, 2, u"Ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[16];
    // The room offered is 16, but the last case ignores it and passes 3: two characters and the
    // terminator fit, so Acme is cut to Ac and the result is 2.
    EXPECT_EQ(c.read(buffer, 16), c.result);
    EXPECT_EQ(Str(buffer), c.text);
  }
}

TEST_F(StoreExportsTest, IniFullPathKeepsOnlyTheLastResult) {
  // Str copies the text at once, because the next call may overwrite what the pointer refers to.
  const std::u16string first = Str(kvlIniGetFullPath(u"velmor.ini"));
  EXPECT_EQ(first, windowsFile("velmor.ini"));
  EXPECT_EQ(Str(kvlIniGetFullPath(u"other.ini")), windowsFile("other.ini"));
  EXPECT_EQ(Str(kvlIniGetFullPath(u"cfg/velmor.ini")), u"cfg/velmor.ini");
  EXPECT_EQ(Str(kvlIniGetFullPath(u"D:\\cfg\\velmor.ini")), u"D:\\cfg\\velmor.ini");
  EXPECT_NE(kvlIniGetFullPath(nullptr), nullptr);
}

// Two threads asking for the paths of two names at once each read their own text. The names
// hold a separator, so that the engine hands them back as they are and only the result buffer
// is shared between the calls.
TEST_F(StoreExportsTest, IniFullPathTextIsPerThread) {
  const char16_t* names[] = {u"one/a.ini", u"two/a rather longer name of a file.ini"};
  ASSERT_EQ(Str(kvlIniGetFullPath(names[0])), names[0]);  // makes the engine
  EXPECT_EQ(
      testing::FailuresOnThreads(
          2, 100000, [&](int t, int) { return Str(kvlIniGetFullPath(names[t])) == names[t]; }),
      (std::vector<int>{0, 0}));
}

TEST_F(StoreExportsTest, UserFullPathSwitchesTheUserOnlyForTheCall) {
  EXPECT_EQ(Str(kvlInitGetUserFullPath(u"velmor.ini", 0)), u"velmor.ini");
  const std::u16string cwd = platform::Utf8ToUtf16(fs::current_path().string());
  EXPECT_EQ(Str(kvlInitGetUserFullPath(u"velmor.ini", 42)), cwd + u"/../velfiles/velmor-42.ini");
  EXPECT_EQ(GetEnv(u"VELMORINIUSER"), u"0");
  // Changed behind the existing store: the next call has to put back 9, not the 0 left by the
  // previous one.
  ScopedEnv user("VELMORINIUSER", "9");
  EXPECT_EQ(Str(kvlInitGetUserFullPath(u"suite.ini", 5)), cwd + u"/../velfiles/suite-5.ini");
  EXPECT_EQ(GetEnv(u"VELMORINIUSER"), u"9");
  EXPECT_NE(kvlInitGetUserFullPath(nullptr, 5), nullptr);
}

TEST_F(StoreExportsTest, ClearLetsTheNextStoreChooseItsEngineAgain) {
  RedisServer server;
  // The host alone does not select Redis; with VELMORBYINI not set the first store uses INI files.
  ScopedEnv host("VELMORREDISHOST", server.endpoint());
  EXPECT_NE(kvlConfSetString(kCompany, u"in ini", nullptr), 0u);
  ScopedEnv byIni("VELMORBYINI", "0");
  // The store made above keeps its engine although the variable has changed since.
  EXPECT_NE(kvlConfSetString(kCompany, u"still ini", nullptr), 0u);
  kvlConfClear();
  EXPECT_EQ(kvlConfSetString(kCompany, u"in redis", nullptr), 1u);
  EXPECT_EQ(server.command({"GET", "cnf:velmor.ini:Environment:Company"}).text, "in redis");
  EXPECT_NE(tmp_.read("windows/velmor.ini").find("Company=still ini"), std::string::npos);
  char16_t buffer[16];
  // On Redis the result for a text that was found is 1 and not its length, which would be 8 here.
  EXPECT_EQ(kvlConfGetString(kCompany, u"", buffer, 16, nullptr), 1u);
  EXPECT_EQ(Str(buffer), u"in redis");
}

// Every allocation of an export fails once in turn: the export gives its failure result or its
// normal one, and nothing escapes. The store's construction is covered by the fresh cases; the
// others run on a store that is already made.
TEST_F(StoreExportsTest, AllocationFailuresNeverEscapeAnExport) {
  ASSERT_NE(kvlConfSetString(kCompany, u"Acme", nullptr), 0u);
  const std::u16string fullPath = Str(kvlIniGetFullPath(u"velmor.ini"));
  const std::u16string cwd = platform::Utf8ToUtf16(fs::current_path().string());
  const std::u16string userPath = cwd + u"/../velfiles/velmor-4.ini";
  // Results are kept here while allocations may fail, and checked afterwards.
  char16_t b[8];
  uint64_t r = 0;
  int64_t i = 0;
  const char16_t* p = nullptr;
  // Either the stored text came through, or the failure left the default dd, with a result no
  // larger than its length of 2.
  const auto stringRead = [&] {
    return (r == 4 && Str(b) == u"Acme") || (r <= 2 && Str(b) == u"dd");
  };
  struct Case {
    const char* name;
    bool fresh;  // made without a store
    std::function<void()> call;
    std::function<bool()> check;
  };
  const Case cases[] = {
      {"SetInt without a row", true, [&] { i = kvlConfSetInt(kNoRow, 1, nullptr); },
       [&] { return i == 0; }},
      {"SetCurrentUser", true, [&] { kvlConfSetCurrentUser(3); }, [] { return true; }},
      {"GetCurrentUser", false, [&] { i = kvlConfGetCurrentUser(); },
       [&] { return i == 0 || i == 3; }},
      {"GetString", false, [&] { r = kvlConfGetString(kCompany, u"dd", b, 8, nullptr); },
       stringRead},
      {"GetStringSecPfx", false,
       [&] { r = kvlConfGetStringSecPfx(u"Environment", u"Company", u"", u"dd", b, 8, nullptr); },
       stringRead},
      {"SetString", false, [&] { r = kvlConfSetString(kCompany, u"Acme", nullptr); },
       [&] { return r <= 1; }},
      {"SetStringSec", false,
       [&] { r = kvlConfSetStringSec(u"Environment", u"Company", u"Acme", u""); },
       [&] { return r <= 1; }},
      {"GetInt", false, [&] { i = kvlConfGetInt(kClientLevel, 6, nullptr); },
       [&] { return i == 6; }},
      {"IniGetFullPath", false, [&] { p = kvlIniGetFullPath(u"velmor.ini"); },
       [&] { return Str(p) == fullPath || Str(p) == u"velmor.ini"; }},
      {"InitGetUserFullPath", false, [&] { p = kvlInitGetUserFullPath(u"velmor.ini", 4); },
       [&] { return Str(p) == userPath || Str(p) == u"velmor.ini"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvlConfClear();
    if (!c.fresh) c.call();
    // Counts the runs in which a failure was raised. A call that makes 3 allocations fails at n =
    // 0, 1 and 2, completes at n = 3 and leaves the loop with failures at 3.
    long failures = 0;
    for (long n = 0; n < 5000; ++n, ++failures) {
      // Clearing comes before arming, so the construction of the store falls under the failures
      // and its removal does not.
      if (c.fresh) kvlConfClear();
      gFired = false;
      gFailAt = n;
      c.call();
      // Disarmed before the check, since comparing strings and reporting can allocate too.
      gFailAt = -1;
      EXPECT_TRUE(c.check()) << "allocation " << n;
      if (!gFired) break;
    }
    // False when the loop ended with an undisturbed run; true would mean that the limit of 5000
    // was reached first.
    EXPECT_FALSE(gFired);
    // Only reading the current user of a made store allocates nothing.
    if (std::string(c.name) != "GetCurrentUser") {
      EXPECT_GT(failures, 0);
    }
  }
}

}  // namespace
}  // namespace korvelan::config
