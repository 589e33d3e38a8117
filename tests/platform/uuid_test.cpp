/*
 * Checks that NewUuidText gives distinct, lower-case version 4 texts and that SystemTimeAsFileTime
 * matches the realtime clock after conversion to Unix seconds.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>
#include <time.h>

#include <set>
#include <string>

namespace korvelan::platform {
namespace {

TEST(Uuid, IsARandomVersionFourUuidInLowerCase) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto text = NewUuidText();
    ASSERT_TRUE(text.has_value());
    ASSERT_EQ(text->size(), 36u);
    for (size_t at = 0; at < text->size(); ++at) {
      const char16_t c = (*text)[at];
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(c, u'-');
      } else {
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << at;
      }
    }
    EXPECT_EQ((*text)[14], u'4');
    // The variant bits are binary 10, which leaves 8, 9, a or b for this digit.
    EXPECT_NE(std::u16string(u"89ab").find((*text)[19]), std::u16string::npos);
    seen.insert(*text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, SystemTimeCountsHundredNanosecondsSince1601) {
  // time() reads a coarser clock, which may still show the previous second.
  const auto seconds_now = [] {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
  };
  // Reading the clock on both sides lets a second turn over between the calls.
  const int64_t before = seconds_now();
  const SystemTime now = SystemTimeAsFileTime();
  const int64_t after = seconds_now();
  const uint64_t ticks = (static_cast<uint64_t>(now.high) << 32) | now.low;
  // There are 10000000 ticks in a second, and 1970 began 11644473600 seconds after 1601.
  const int64_t seconds = static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

}  // namespace
}  // namespace korvelan::platform
