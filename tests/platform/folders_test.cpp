/*
 * Runs the folder and file helpers against real files in a temporary folder. Paths go to the
 * helpers as UTF-16, while the files are prepared and inspected separately through the temporary
 * folder's own calls and the standard library. Refusals are mostly checked twice, by the returned
 * value and by what is on disk afterwards, since a failed call must not leave a new file or change
 * an old one.
 */
#include "platform/folders.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/utf8.h"
#include "support/temp_dir.h"

namespace korvelan::platform {
namespace {

using korvelan::testing::ScopedEnv;
using korvelan::testing::TempDir;

// GoogleTest builds a new fixture object for each test, so short names such as "a" and "f" can be
// used again without meeting files of another test.
class FoldersTest : public ::testing::Test {
 protected:
  std::u16string path(const std::string& name) const { return Utf8ToUtf16(dir_.file(name)); }
  // Follows symbolic links, so a link whose target is missing counts as absent.
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_.file(name)); }

  TempDir dir_;
};

TEST_F(FoldersTest, WindowsDirectoryComesFromTheEnvironment) {
  {
    ScopedEnv set("KVL_WINDOWS_DIR", dir_.path());
    EXPECT_EQ(WindowsDirectory(), Utf8ToUtf16(dir_.path()));
  }
  // Once with the variable removed and once with it empty: both fall back to /etc.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), {""}}) {
    ScopedEnv unset("KVL_WINDOWS_DIR", value);
    EXPECT_EQ(WindowsDirectory(), u"/etc");
  }
}

// An absolute XDG_CONFIG_HOME wins. A relative or empty one is passed over for .config below HOME,
// and without a usable HOME there is no folder at all.
TEST_F(FoldersTest, RoamingFolderIsMadeWhenMissing) {
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> expected;  // relative to the temporary folder
  } cases[] = {
      {"absolute XDG_CONFIG_HOME", "/cfg/deep", "/home", "cfg/deep"},
      {"relative XDG_CONFIG_HOME", "relative", "/home", "home/.config"},
      {"HOME only", std::nullopt, "/home2", "home2/.config"},
      {"empty XDG_CONFIG_HOME", "", "/home3", "home3/.config"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"empty HOME", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves only absolute values into the temporary folder, so "/cfg/deep" ends up below it. A
    // relative or empty value goes through unchanged, because being relative or empty is what its
    // row tests.
    const auto inTemp = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
      if (!v || v->empty() || (*v)[0] != '/') return v;
      return dir_.path() + *v;
    };
    ScopedEnv xdg("XDG_CONFIG_HOME", inTemp(c.xdg));
    ScopedEnv home("HOME", inTemp(c.home));
    const auto folder = RoamingAppDataFolder();
    if (!c.expected) {
      EXPECT_FALSE(folder.has_value());
      continue;
    }
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, path(*c.expected));
    // Neither cfg nor cfg/deep existed before the call, so every missing level has to be made, not
    // just the last.
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file(*c.expected)));
  }
  // A regular file stands where a parent folder is needed, so the folder cannot be made and no
  // path may be returned for it.
  dir_.write("file", "x");
  ScopedEnv xdg("XDG_CONFIG_HOME", dir_.file("file/below"));
  EXPECT_FALSE(RoamingAppDataFolder().has_value());
}

// Makes one level only: a missing parent gives ENOENT. EEXIST comes back for a file as well as for
// a folder, so it does not tell a caller that the folder is there.
TEST_F(FoldersTest, MakeDirectoryReportsTheErrorNumber) {
  EXPECT_EQ(MakeDirectory(path("d")), 0);
  EXPECT_EQ(MakeDirectory(path("d")), EEXIST);
  dir_.write("f", "x");
  EXPECT_EQ(MakeDirectory(path("f")), EEXIST);
  EXPECT_EQ(MakeDirectory(path("f/sub")), ENOTDIR);
  EXPECT_EQ(MakeDirectory(path("missing/sub")), ENOENT);
}

TEST_F(FoldersTest, MoveNeverReplaces) {
  dir_.write("a", "content");
  ASSERT_TRUE(MoveFileNoReplace(path("a"), path("b")));
  EXPECT_FALSE(exists("a"));
  EXPECT_EQ(dir_.read("b"), "content");
  // Even an empty target counts as taken. The refused move must leave both files as they were.
  dir_.write("c", "");
  EXPECT_FALSE(MoveFileNoReplace(path("b"), path("c")));
  EXPECT_EQ(dir_.read("b"), "content");
  EXPECT_EQ(dir_.read("c"), "");
  EXPECT_FALSE(MoveFileNoReplace(path("missing"), path("d")));
  EXPECT_FALSE(exists("d"));
}

TEST_F(FoldersTest, CopyNeverReplaces) {
  dir_.write("a", "content");
  ASSERT_EQ(chmod(dir_.file("a").c_str(), 0640), 0);
  ASSERT_TRUE(CopyFileNoReplace(path("a"), path("b")));
  EXPECT_EQ(dir_.read("a"), "content");
  EXPECT_EQ(dir_.read("b"), "content");
  struct stat st;
  ASSERT_EQ(stat(dir_.file("b").c_str(), &st), 0);
  // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a match
  // shows that the mode was taken from the source.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  dir_.write("empty", "");
  EXPECT_FALSE(CopyFileNoReplace(path("a"), path("empty")));
  EXPECT_EQ(dir_.read("empty"), "");
  EXPECT_FALSE(CopyFileNoReplace(path("missing"), path("c")));
  // A source that cannot be copied must not leave an empty target behind; the same holds for the
  // folder and the FIFO below.
  EXPECT_FALSE(exists("c"));
  EXPECT_FALSE(CopyFileNoReplace(Utf8ToUtf16(dir_.path()), path("e")));  // a folder
  EXPECT_FALSE(exists("e"));
  // A plain open of a FIFO for reading blocks until something opens it for writing, which would
  // hang the test.
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0666), 0);
  EXPECT_FALSE(CopyFileNoReplace(path("fifo"), path("e")));  // without waiting for a writer
  EXPECT_FALSE(exists("e"));
}

TEST_F(FoldersTest, AppendOpensOnlyAWritableRegularFile) {
  dir_.write("file", "abc");
  dir_.write("read-only", "abc");
  // Root may open a file for writing whatever its mode, so trying to open it is not enough: the
  // permission bits themselves must lead to the refusal.
  ASSERT_EQ(chmod(dir_.file("read-only").c_str(), 0444), 0);
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink("file", dir_.file("link").c_str()), 0);
  // An open that creates missing files would follow this link and make "nowhere"; the check after
  // the loop looks for exactly that.
  ASSERT_EQ(symlink("nowhere", dir_.file("dangling").c_str()), 0);
  const struct {
    const char* name;
    bool opened;
  } cases[] = {
      {"file", true},      {"link", true}, {"fifo", false}, {"read-only", false},  // for root too
      {"dangling", false},  // its target is not made
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenForAppend(path(c.name)), c.opened);
  }
  EXPECT_FALSE(exists("nowhere"));
  // Opening must neither truncate nor write, through the link either.
  EXPECT_EQ(dir_.read("file"), "abc");
}

TEST_F(FoldersTest, StatAppendAndCurrentDirectory) {
  EXPECT_FALSE(StatPath(path("f")).has_value());
  // A plain missing name is created, unlike the target of a dangling link.
  ASSERT_TRUE(OpenForAppend(path("f")));  // creates the file
  ASSERT_TRUE(StatPath(path("f")).has_value());
  EXPECT_EQ(StatPath(path("f"))->size, 0u);
  dir_.write("g", "abc");
  ASSERT_TRUE(OpenForAppend(path("g")));
  EXPECT_EQ(dir_.read("g"), "abc");
  EXPECT_EQ(StatPath(path("g"))->size, 3u);
  EXPECT_FALSE(StatPath(path("g"))->directory);
  EXPECT_TRUE(StatPath(Utf8ToUtf16(dir_.path()))->directory);
  // "g" is a regular file, so nothing can be opened below it.
  EXPECT_FALSE(OpenForAppend(path("g/below")));
  const auto cwd = CurrentDirectory();
  ASSERT_TRUE(cwd.has_value());
  EXPECT_EQ(*cwd, Utf8ToUtf16(std::filesystem::current_path().string()));
}

}  // namespace
}  // namespace korvelan::platform
