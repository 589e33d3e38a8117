#include "config/config_key_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"

namespace korvelan::config {
namespace {

using platform::Utf16ToUtf8;

TEST(KeyTable, HoldsEveryNumberFromOneTo269ExceptThreeGaps) {
  const ConfigItemTable table = buildKeyTable();
  std::vector<int32_t> expected;
  for (int32_t n = 1; n <= 269; ++n) {
    // 269 numbers less these three leave 266 rows.
    if (n != 129 && n != 241 && n != 259) expected.push_back(n);
  }
  std::vector<int32_t> actual;
  for (const auto& [key, item] : table) {
    ASSERT_NE(item, nullptr);
    actual.push_back(static_cast<int32_t>(key));
  }
  // Comparing whole lists catches missing and extra numbers alike, and also requires the table to
  // iterate in ascending order.
  EXPECT_EQ(actual, expected);
}

TEST(KeyTable, NumbersWithoutARowFindNothing) {
  const ConfigItemTable table = buildKeyTable();
  // The values 0 and 270 lie just outside the range, the three gaps inside it, and the limits show
  // that extreme numbers are merely not found.
  for (int32_t n : {0, -1, 129, 241, 259, 270, 1000, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(table.count(static_cast<ConfigItemKey>(n)), 0u);
  }
}

// Rows spread over the whole table, written out by hand.
TEST(KeyTable, SampleRowsHaveTheirSectionKeyAndFlag) {
  struct Case {
    int32_t key;
    const char* section;
    const char* name;
    bool perUser;
  };
  // Some rows differ from another only in letter case, such as 157 and 205 (MENU and Menu) or 179
  // and 181 (DOCQ and DocQ), so a table that folded case would fail here.
  const Case cases[] = {
      {1, "Activations.NET", "", true},
      {2, "Activations", "", true},
      {3, "Backup", "Backup Directory", false},
      {8, "Environment", "Bitmaps", true},
      {11, "Environment", "Choose Hint", false},
      {16, "Environment", "CSTACK Memory", false},
      {34, "Environment", "Oracle Session Proxy", false},
      {61, "Environment", "UseIECompatibility", false},
      {79, "FormLines", "", true},
      {81, "Form", "BarColor", true},
      {100, "Form", "alllines", true},
      {128, "Internet", "Intranet", false},
      {130, "Internet", "Mail Directory", false},
      {157, "MENU", "Style", true},
      {179, "Menu", "Outlook CatColor DOCQ", true},
      {181, "Menu", "Outlook CatColor DocQ", true},
      {205, "Menu", "Style", true},
      {226, "Printer", "", true},
      {240, "Server", "Allow Removable Drives", false},
      {242, "Server", "Organization", true},
      {255, "Tabs", "", true},
      {258, "Dalvorn", "Interval", false},
      {260, "Dalvorn", "Portal", false},
      {267, "IniMappingForTestsPrefix1_", "IniMappingForTestsPrefix1_", true},
      {268, "IniMappingForTestsPrefix2_", "IniMappingForTestsPrefix2_", false},
      {269, "UserValues", "", true},
  };
  const ConfigItemTable table = buildKeyTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto it = table.find(static_cast<ConfigItemKey>(c.key));
    // Must be a fatal check, because the lines below dereference the iterator.
    ASSERT_NE(it, table.end());
    EXPECT_EQ(Utf16ToUtf8(it->second->section()), c.section);
    EXPECT_EQ(Utf16ToUtf8(it->second->key()), c.name);
    EXPECT_EQ(it->second->perUser(), c.perUser);
  }
}

// Every row against the checked-in list of "number|section|key|perUser" lines, so that no row
// drifts unseen and a difference names its row.
TEST(KeyTable, AllRowsMatchTheCheckedInList) {
  std::ifstream in(KORVELAN_SOURCE_DIR "/tests/config/key_table.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  std::vector<std::string> actual;
  for (const auto& [key, item] : buildKeyTable()) {
    actual.push_back(std::to_string(static_cast<int32_t>(key)) + "|" +
                     Utf16ToUtf8(item->section()) + "|" + Utf16ToUtf8(item->key()) + "|" +
                     (item->perUser() ? "1" : "0"));
  }
  for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "row " << i + 1;
  }
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_EQ(std::count_if(actual.begin(), actual.end(),
                          [](const std::string& line) { return line.ends_with("|1"); }),
            183);
}

TEST(KeyTable, RowsWithAnEmptyKeyAreTheFourteenPerUserSections) {
  std::vector<int32_t> empty;
  for (const auto& [key, item] : buildKeyTable()) {
    // In such a row the caller's suffix supplies the entire key name, so the row stands for a
    // whole section.
    if (item->key().empty()) {
      empty.push_back(static_cast<int32_t>(key));
      EXPECT_TRUE(item->perUser()) << static_cast<int32_t>(key);
    }
  }
  EXPECT_EQ(empty, (std::vector<int32_t>{1, 2, 79, 141, 217, 226, 229, 230, 233, 234, 237, 245, 255,
                                         269}));
}

TEST(KeyTable, FiveEnvironmentRowsTakeTheConstructorsDefaultFlag) {
  std::vector<int32_t> byDefault;
  for (const KeyTableRow& row : keyTableRows()) {
    // This has to be read from the raw rows: a built item reports just true or false, so the
    // default can no longer be told from an explicit shared flag.
    if (row.flag == KeyTableFlag::kSharedByDefault) byDefault.push_back(row.key);
  }
  EXPECT_EQ(byDefault, (std::vector<int32_t>{11, 32, 33, 34, 61}));
  const ConfigItemTable table = buildKeyTable();
  for (int32_t n : byDefault) {
    const auto& item = table.at(static_cast<ConfigItemKey>(n));
    EXPECT_EQ(item->section(), u"Environment");
    EXPECT_FALSE(item->perUser()) << n;
  }
}

TEST(KeyTable, NoTwoRowsShareSectionAndKeyButCaseMakesRowsDistinct) {
  std::set<std::pair<std::u16string, std::u16string>> seen;
  for (const auto& [key, item] : buildKeyTable()) {
    // emplace() reports false when the pair is already in the set. Uniqueness matters because a
    // lookup by section and key must lead to one row.
    EXPECT_TRUE(seen.emplace(item->section(), item->key()).second)
        << Utf16ToUtf8(item->section()) << " / " << Utf16ToUtf8(item->key());
  }
  EXPECT_TRUE(seen.count({u"MENU", u"Style"}));
  EXPECT_TRUE(seen.count({u"Menu", u"Style"}));
  EXPECT_FALSE(seen.count({u"menu", u"Style"}));
  // Four pairs that differ only in DOCQ against DocQ; ignoring case would merge the eight names
  // into four.
  for (const char16_t* name :
       {u"Outlook CatColor DOCQ Set", u"Outlook CatColor DocQ Set", u"Outlook CatColor DOCQ",
        u"Outlook CatColor DocQ", u"Outlook FlagIcon DOCQ Set", u"Outlook FlagIcon DocQ Set",
        u"Outlook FlagIcon DOCQ", u"Outlook FlagIcon DocQ"}) {
    EXPECT_TRUE(seen.count({u"Menu", name})) << Utf16ToUtf8(name);
  }
}

TEST(KeyTable, RowListIsAscendingAndMatchesTheBuiltTable) {
  const auto rows = keyTableRows();
  const ConfigItemTable table = buildKeyTable();
  // Fatal, because the loop advances the table's iterator in step with the rows and would run past
  // the end if the table were shorter.
  ASSERT_EQ(rows.size(), table.size());
  auto it = table.begin();
  for (size_t i = 0; i < rows.size(); ++i, ++it) {
    if (i > 0) {
      // Strictly less, so a repeated number fails as well as a misplaced one.
      EXPECT_LT(rows[i - 1].key, rows[i].key);
    }
    EXPECT_EQ(it->first, rows[i].key);
    EXPECT_EQ(it->second->section(), rows[i].section);
    EXPECT_EQ(it->second->key(), rows[i].name);
  }
}

TEST(KeyTable, EachBuildMakesIndependentItems) {
  ConfigItemTable first = buildKeyTable();
  const ConfigItemTable second = buildKeyTable();
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [key, item] : second) {
    // Compares addresses, not contents: equal rows in two tables must still be separate objects.
    EXPECT_NE(first.at(key).get(), item.get());
  }
  // Destroys the first table's items; the second must still be able to read its own.
  first.clear();
  EXPECT_EQ(second.at(kCfgBackup_BackupDirectory)->key(), u"Backup Directory");
}

}  // namespace
}  // namespace korvelan::config
