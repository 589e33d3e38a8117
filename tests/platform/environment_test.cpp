/*
 * Checks reading and changing environment variables through UTF-16 names and values. The rule
 * behind most cases is that an empty value and a missing variable are the same thing, both when
 * reading and when setting. The last test runs readers against writers on one variable.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace korvelan::platform {
namespace {

using korvelan::testing::ScopedEnv;

TEST(Environment, EmptyValueCountsAsUnset) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;
    std::optional<std::u16string> seen;
  } cases[] = {
      {"not set", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"text", "velmor.ini", u"velmor.ini"},
      {"blank", " ", u" "},
      {"utf-8", "\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("KVL_ENV_TEST", c.raw);
    EXPECT_EQ(GetEnv(u"KVL_ENV_TEST"), c.seen);
    EXPECT_EQ(GetEnvOrEmpty(u"KVL_ENV_TEST"), c.seen.value_or(u""));
  }
}

TEST(Environment, SetAndRemove) {
  ScopedEnv env("KVL_ENV_TEST", std::nullopt);
  ASSERT_TRUE(SetEnv(u"KVL_ENV_TEST", u"42"));
  EXPECT_EQ(GetEnv(u"KVL_ENV_TEST"), u"42");
  ASSERT_TRUE(SetEnv(u"KVL_ENV_TEST", u""));
  // Asks the C library directly, because GetEnv gives nullopt for an empty value too and could not
  // show that the variable is really gone.
  EXPECT_EQ(::getenv("KVL_ENV_TEST"), nullptr);
  // The explicit length keeps the NUL in the string; the environment holds C strings, so the value
  // ends before it.
  ASSERT_TRUE(SetEnv(u"KVL_ENV_TEST", std::u16string(u"a\0b", 3)));
  EXPECT_EQ(GetEnv(u"KVL_ENV_TEST"), u"a");
}

TEST(Environment, RefusesInvalidNames) {
  // An equal sign ends the name in an environment entry, and a NUL would cut "A\0B" down to the
  // different name "A".
  for (const std::u16string& name :
       {std::u16string(), std::u16string(u"A=B"), std::u16string(u"A\0B", 3)}) {
    EXPECT_FALSE(SetEnv(name, u"1"));
    EXPECT_EQ(GetEnv(name), std::nullopt);
  }
}

// Readers copy values while writers keep replacing them: without the library's lock a reader
// can copy from a value that setenv has just freed, which the sanitizer build reports.
TEST(Environment, ReadsAndWritesFromManyThreads) {
  ScopedEnv env("KVL_ENV_TEST", std::nullopt);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        // Lengths move between 100 and 149 so that the stored value keeps being replaced, while
        // its only unit stays x: a reader that sees anything else has copied a damaged value.
        SetEnv(u"KVL_ENV_TEST", std::u16string(100 + (i + w) % 50, u'x'));
        SetEnv(u"KVL_ENV_TEST_" + std::u16string(1, char16_t(u'A' + i % 20)), u"y");
      }
    });
  }
  std::atomic<int> bad{0};
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        const auto value = GetEnv(u"KVL_ENV_TEST");
        if (value && value->find_first_not_of(u'x') != std::u16string::npos) ++bad;
      }
    });
  }
  // The readers, from index 2 on, are joined before stop is set, so the writers do not quit while
  // reads are still going on.
  for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
  stop = true;
  threads[0].join();
  threads[1].join();
  // An empty value removes a variable, which clears the names ending in A to T that the writers
  // added.
  for (int i = 0; i < 20; ++i) {
    SetEnv(u"KVL_ENV_TEST_" + std::u16string(1, char16_t(u'A' + i)), u"");
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace korvelan::platform
