#include "korvelan/config/config_engine_ini.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/utf8.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

using korvelan::testing::ScopedEnv;
using korvelan::testing::TempDir;

std::unique_ptr<ConfigItem> Item(std::u16string section, std::u16string key) {
  return std::make_unique<ConfigItem>(std::move(section), std::move(key), false);
}

// An engine over a writable Windows directory in a temporary folder.
class ConfigEngineIniTest : public ::testing::Test {
 protected:
  // The buffer has one unit more than the engine is told of and starts full of '#'. If no
  // terminator were written, find() would give npos and the '#' units would show up in the
  // compared text.
  std::string read(uint64_t size = 64, const std::u16string& suffix = u"") {
    std::u16string buffer(size + 1, u'#');
    last_ = engine_.getString(item_, suffix, u"abc", buffer.data(), size, u"velmor.ini");
    return platform::Utf16ToUtf8(buffer.substr(0, buffer.find(u'\0')));
  }

  // Declared first because the next member takes its path. Members are destroyed in reverse, so
  // the variable stops naming the folder before the folder object goes.
  TempDir dir_;
  ScopedEnv windows_{"KVL_WINDOWS_DIR", dir_.path()};
  ScopedEnv user_{"VELMORINIUSER", std::nullopt};
  ConfigEngineIni engine_;
  std::unique_ptr<ConfigItem> item_ = Item(u"Environment", u"Foo");
  uint64_t last_ = 0;
};

TEST_F(ConfigEngineIniTest, GetStringCountsWhatItPlaced) {
  EXPECT_EQ(read(), "abc");  // missing file: the default and its length
  EXPECT_EQ(last_, 3u);
  dir_.write("velmor.ini", "[Environment]\nFoo=\nFoo2=abcdefgh\n");
  EXPECT_EQ(read(), "");  // empty value
  EXPECT_EQ(last_, 0u);
  // The suffix is appended to the item's key: Foo plus 2 reads the line Foo2.
  EXPECT_EQ(read(64, u"2"), "abcdefgh");
  EXPECT_EQ(last_, 8u);
  // Size counts the terminator, so 5 leaves room for four units, and the result is the 4 placed,
  // not the 8 stored.
  EXPECT_EQ(read(5, u"2"), "abcd");  // cut to size - 1
  EXPECT_EQ(last_, 4u);
  EXPECT_EQ(read(5, u"3"), "abc");  // missing key
  EXPECT_EQ(last_, 3u);
  std::u16string untouched(u"##");
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  EXPECT_EQ(engine_.getString(item_, u"2", u"abc", untouched.data(), 0, u"velmor.ini"), 0u);
  EXPECT_EQ(untouched, u"##");
}

TEST_F(ConfigEngineIniTest, SetStringWritesTheKeyAndSuffix) {
  EXPECT_NE(engine_.setString(item_, u"2", u"two", u"velmor.ini"), 0u);
  EXPECT_NE(engine_.setString(item_, u"", u"one", u"velmor.ini"), 0u);
  // Keys stand in the order they were first written, so Foo2 precedes Foo.
  EXPECT_EQ(dir_.read("velmor.ini"), "[Environment]\nFoo2=two\nFoo=one\n");
  EXPECT_EQ(read(), "one");
  // An empty value deletes the key.
  EXPECT_NE(engine_.setString(item_, u"", u"", u"velmor.ini"), 0u);
  EXPECT_EQ(read(), "abc");
  EXPECT_EQ(dir_.read("velmor.ini"), "[Environment]\nFoo2=two\n");
}

TEST_F(ConfigEngineIniTest, AnItemWithAnEmptyKeyUsesTheEmptyKeyName) {
  const auto whole = Item(u"Tabs", u"");
  EXPECT_NE(engine_.setString(whole, u"", u"v", u"velmor.ini"), 0u);
  // With an empty key the suffix becomes the whole name, here Tab1.
  EXPECT_NE(engine_.setString(whole, u"Tab1", u"w", u"velmor.ini"), 0u);
  char16_t buffer[8];
  // The 1 is the length of "v". The default "d" has the same length, so the buffer check below is
  // what tells them apart.
  EXPECT_EQ(engine_.getString(whole, u"", u"d", buffer, 8, u"velmor.ini"), 1u);
  EXPECT_EQ(std::u16string(buffer), u"v");
  EXPECT_NE(engine_.setString(whole, u"", u"", u"velmor.ini"), 0u);  // deletes "" only
  EXPECT_EQ(dir_.read("velmor.ini"), "[Environment]\n[Tabs]\nTab1=w\n");
}

TEST_F(ConfigEngineIniTest, IntegersAreWrittenInDecimal) {
  EXPECT_EQ(engine_.getInt(item_, u"", 17, u"velmor.ini"), 17);
  EXPECT_EQ(engine_.setInt(item_, u"", -7, u"velmor.ini"), 1);
  EXPECT_EQ(engine_.setInt(item_, u"0", 0, u"velmor.ini"), 1);
  // INT32_MIN has no positive counterpart in 32 bits, so code that negates first and then prints
  // the digits would fail here.
  EXPECT_EQ(engine_.setInt(item_, u"M", INT32_MIN, u"velmor.ini"), 1);
  EXPECT_EQ(dir_.read("velmor.ini"), "[Environment]\nFoo=-7\nFoo0=0\nFooM=-2147483648\n");
  EXPECT_EQ(engine_.getInt(item_, u"", 17, u"velmor.ini"), -7);
  // The default 17 differs from the stored 0, which proves that a stored zero is not taken for a
  // missing key.
  EXPECT_EQ(engine_.getInt(item_, u"0", 17, u"velmor.ini"), 0);
  EXPECT_EQ(engine_.getInt(item_, u"M", 17, u"velmor.ini"), INT32_MIN);
}

TEST_F(ConfigEngineIniTest, EnumerationsFollowTheFile) {
  dir_.write("velmor.ini", "[Gamma]\nx=1\ny=\nz=3\nX=dup\n[Alpha]\n[Beta]\nb=\"q\"\n");
  // The written text has no [Environment]; the engine adds it, hence its place at the end.
  EXPECT_EQ(engine_.allSections(u"velmor.ini", false),
            (std::vector<std::u16string>{u"Gamma", u"Alpha", u"Beta", u"Environment"}));
  using Data = std::map<std::u16string, std::u16string>;
  // Section and key lookups ignore case, but the map keeps both spellings. X and x both carry 1,
  // the value of the first matching line, and y is left out because its value is empty.
  EXPECT_EQ(engine_.allSectionData(u"velmor.ini", false, u"gamma"),
            (Data{{u"X", u"1"}, {u"x", u"1"}, {u"z", u"3"}}));
  EXPECT_EQ(engine_.allSectionData(u"velmor.ini", false, u"Beta"), (Data{{u"b", u"q"}}));
  EXPECT_TRUE(engine_.allSectionData(u"velmor.ini", false, u"Alpha").empty());
  EXPECT_TRUE(engine_.allSectionData(u"velmor.ini", false, u"Missing").empty());
  EXPECT_TRUE(engine_.allSections(u"other.ini", false) ==
              std::vector<std::u16string>{u"Environment"});  // made by the probe
}

TEST_F(ConfigEngineIniTest, FailuresShowOnlyInResults) {
  // A regular file stands where the path needs a directory, so velmor.ini can be neither opened
  // nor created below it.
  dir_.write("plain", "x");
  const std::u16string name = platform::Utf8ToUtf16(dir_.file("plain/velmor.ini"));
  EXPECT_EQ(engine_.setString(item_, u"", u"v", name), 0u);
  EXPECT_EQ(engine_.setInt(item_, u"", 5, name), 0);
  EXPECT_EQ(engine_.getInt(item_, u"", 5, name), 5);
  EXPECT_TRUE(engine_.allSections(name, false).empty());
  EXPECT_EQ(engine_.lastError(), u"");
  ConfigEngine& base = engine_;
  EXPECT_EQ(base.lastError(), u"");
}

TEST(ConfigEngineIni, DestroysThroughTheInterface) {
  // The unique_ptr deletes through the base type, which is defined behaviour only with a virtual
  // destructor in ConfigEngine.
  std::unique_ptr<ConfigEngine> engine = std::make_unique<ConfigEngineIni>();
  EXPECT_EQ(engine->lastError(), u"");
  engine.reset();
}

}  // namespace
}  // namespace korvelan::config
