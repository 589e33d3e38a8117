/*
 * Checks where ConfigEngineIni places an INI file that is named without a folder. The fixture
 * builds a temporary tree and points the environment variables at it, and the tests then ask for a
 * path and compare the files on disk. A writable Windows directory holds the file; otherwise the
 * roaming folder gets it, filled from the VirtualStore copy or the Windows directory's file when
 * LOCALAPPDATA is set. The section [Environment] in an expected text is the trace of the engine's
 * write probe. Tests that need a read-only Windows directory fill it first and then give up root,
 * which the destructor takes back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvelan/config/config_engine_ini.h"
#include "platform/utf8.h"
#include "support/temp_dir.h"

namespace korvelan::config {
namespace {

using korvelan::platform::Utf16ToUtf8;
using korvelan::platform::Utf8ToUtf16;
using korvelan::testing::ScopedEnv;
using korvelan::testing::TempDir;
namespace fs = std::filesystem;

// A temporary tree: win/ (the Windows directory), xdg/ (the roaming folder, not made yet),
// local/ (LOCALAPPDATA when a test sets it) and bin/ (the current directory).
class IniLocationTest : public ::testing::Test {
 protected:
  IniLocationTest() {
    // Open to every user, so that the tree stays usable after MakeWindowsDirectoryReadOnly.
    fs::permissions(dir_.path(), fs::perms::all);
    for (const char* folder : {"win", "local/VirtualStore/Windows", "bin"}) {
      fs::create_directories(dir_.file(folder));
      fs::permissions(dir_.file(folder), fs::perms::all);
    }
    // The loop opened just the last folder, local/VirtualStore/Windows. Its parents need the same,
    // since another user has to pass through them to move a file out.
    fs::permissions(dir_.file("local"), fs::perms::all);
    fs::permissions(dir_.file("local/VirtualStore"), fs::perms::all);
    fs::permissions(dir_.file("win"), fs::perms(0755));
  }
  // Takes root back before the members are destroyed, because the temporary tree can hold files of
  // both identities. The user comes first: without an effective user of 0 the process may not set
  // its group back to 0.
  ~IniLocationTest() override {
    if (unprivileged_) {
      EXPECT_EQ(seteuid(0), 0);
      EXPECT_EQ(setegid(0), 0);
    }
  }

  // Root ignores permission bits, so a root process takes the effective identity of "nobody"
  // (it can come back: the saved ids stay). Checks that a file really cannot be made there.
  void MakeWindowsDirectoryReadOnly() {
    // Mode 0555 drops the owner's write bit as well, which is enough when the tests run as an
    // ordinary user; a root process also needs the change of identity.
    fs::permissions(dir_.file("win"), fs::perms(0555));
    BecomeNobody();
    const int fd = open(dir_.file("win/probe").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_LT(fd, 0) << "the Windows directory is still writable";
  }
  void BecomeNobody() {
    if (geteuid() == 0) {
      // The group changes first, while the process still has the right to do so; after seteuid it
      // would have lost it.
      ASSERT_EQ(setegid(65534), 0);
      ASSERT_EQ(seteuid(65534), 0);
      unprivileged_ = true;
      ASSERT_EQ(access(dir_.file("bin").c_str(), W_OK), 0)
          << "the temporary folder must be reachable by every user (check TMPDIR)";
    }
  }

  std::u16string path(const std::string& name) const { return Utf8ToUtf16(dir_.file(name)); }
  std::u16string configFile(const std::string& name) const {
    return path("xdg/Korvelan/Config/" + name);
  }
  bool exists(const std::string& name) const { return fs::exists(dir_.file(name)); }

  // Declaration order matters: dir_ is built first because the others take their paths from it,
  // and it is destroyed last, after the engine and the current directory that use the tree.
  TempDir dir_;
  ScopedEnv windows_{"KVL_WINDOWS_DIR", dir_.file("win")};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", dir_.file("xdg")};
  ScopedEnv home_{"HOME", dir_.file("home")};
  ScopedEnv local_{"LOCALAPPDATA", std::nullopt};
  ScopedEnv user_{"VELMORINIUSER", std::nullopt};
  ConfigEngineIni engine_;
  korvelan::testing::ScopedCurrentDir cwd_{dir_.file("bin")};
  bool unprivileged_ = false;
};

TEST_F(IniLocationTest, NamesWithASeparatorComeBackUntouched) {
  for (const std::u16string name : {u"D:\\cfg\\velmor.ini", u"cfg/velmor.ini", u"/x/velmor.ini"}) {
    EXPECT_EQ(engine_.velmorIniPath(name), name);
  }
  EXPECT_TRUE(fs::is_empty(dir_.file("win")));
  EXPECT_FALSE(exists("xdg"));
}

TEST_F(IniLocationTest, WritableWindowsDirectoryHoldsTheFile) {
  EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), path("win/velmor.ini"));
  // Made by the probe, which leaves no key behind.
  EXPECT_EQ(dir_.read("win/velmor.ini"), "[Environment]\n");
  dir_.write("win/other.ini", "[A]\nx=1\n[Environment]\ny=2\n");
  EXPECT_EQ(engine_.velmorIniPath(u"other.ini"), path("win/other.ini"));
  EXPECT_EQ(dir_.read("win/other.ini"), "[A]\nx=1\n[Environment]\ny=2\n");
  EXPECT_FALSE(exists("xdg"));
}

TEST_F(IniLocationTest, UnwritableWindowsDirectoryWithoutLocalAppData) {
  dir_.write("win/velmor.ini", "[Win]\nk=1\n");
  MakeWindowsDirectoryReadOnly();
  // Set to the empty text, the variable counts as not set: no move from
  // "/VirtualStore/Windows/" at the root of the file system, and no copy either.
  for (const std::optional<std::string>& local :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(local ? "LOCALAPPDATA empty" : "LOCALAPPDATA not set");
    ScopedEnv variable("LOCALAPPDATA", local);
    // A new engine per round, since the cached answer of the first round would hide the second.
    ConfigEngineIni engine;
    EXPECT_EQ(engine.velmorIniPath(u"velmor.ini"), configFile("velmor.ini"));
    EXPECT_TRUE(fs::is_directory(dir_.file("xdg/Korvelan/Config")));
    // Nothing moved or copied: the probe made the file.
    EXPECT_EQ(dir_.read("xdg/Korvelan/Config/velmor.ini"), "[Environment]\n");
    fs::remove(dir_.file("xdg/Korvelan/Config/velmor.ini"));
  }
}

// The device node and the change of owner need a privileged process, so the cases prepare their
// files as root.
TEST_F(IniLocationTest, ProbeCountsAPlaceThatIsNoWritableFileAsNotWritable) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    bool asNobody;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }, false},
      {"a link to a character device",
       [](const std::string& p) {
         const std::string node = p + "-device";
         ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         ASSERT_EQ(symlink(node.c_str(), p.c_str()), 0);
       },
       false},
      {"a dangling link",
       [this](const std::string& p) {
         ASSERT_EQ(symlink(dir_.file("nowhere").c_str(), p.c_str()), 0);
       },
       false},
      {"a file without write bits, for root",
       [](const std::string& p) {
         // Root could open this file for writing in spite of mode 0444, so a trial opening is not
         // enough and the missing write bits have to count.
         std::ofstream(p) << "[Win]\nk=1\n";
         ASSERT_EQ(chmod(p.c_str(), 0444), 0);
       },
       false},
      {"a file its owner may not read",
       [](const std::string& p) {
         std::ofstream(p) << "[Win]\nk=1\n";
         // Owned by nobody with write permission alone: the engine may write here but not read,
         // and that must not pass for a writable place.
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         ASSERT_EQ(chmod(p.c_str(), 0200), 0);
       },
       true},
  };
  // The directory itself is open to all users here, so a refusal can come just from the entry
  // placed in it.
  fs::permissions(dir_.file("win"), fs::perms::all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two endings, because an .ini name is probed by adding a section and another name by opening
    // it for appending.
    for (const char* name : {"velmor.ini", "velmor.cfg"}) {
      SCOPED_TRACE(name);
      c.make(dir_.file(std::string("win/") + name));
    }
    // Lists name, inode and size of the directory's entries, sorted because the iteration order is
    // unspecified. lstat looks at a link itself and does not open a FIFO. A replaced file changes
    // the inode, an added key the size, and a lock file adds an entry.
    const auto shape = [this] {
      std::vector<std::pair<std::string, std::pair<ino_t, off_t>>> files;
      for (const auto& entry : fs::directory_iterator(dir_.file("win"))) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        files.push_back({entry.path().filename().string(), {st.st_ino, st.st_size}});
      }
      std::sort(files.begin(), files.end());
      return files;
    };
    const auto before = shape();
    if (c.asNobody) BecomeNobody();
    ConfigEngineIni engine;
    EXPECT_EQ(engine.velmorIniPath(u"velmor.ini"), configFile("velmor.ini"));
    EXPECT_EQ(engine.velmorIniPath(u"velmor.cfg"), configFile("velmor.cfg"));
    // Back to root inside the loop, for the cleanup and for any case that follows. The flag is
    // cleared so that the destructor does not repeat it.
    if (c.asNobody) {
      ASSERT_EQ(seteuid(0), 0);
      ASSERT_EQ(setegid(0), 0);
      unprivileged_ = false;
    }
    // Not replaced, no probe key, no lock file.
    EXPECT_EQ(shape(), before);
    if (fs::is_regular_file(dir_.file("win/velmor.ini"))) {
      EXPECT_EQ(dir_.read("win/velmor.ini"), "[Win]\nk=1\n");
    }
    for (const auto& entry : fs::directory_iterator(dir_.file("win"))) fs::remove(entry.path());
    fs::remove_all(dir_.file("xdg"));
  }
}

TEST_F(IniLocationTest, VirtualStoreCopyIsMovedFirst) {
  dir_.write("win/velmor.ini", "[Win]\nk=1\n");
  dir_.write("local/VirtualStore/Windows/velmor.ini", "[Store]\nk=2\n");
  // The user's own file, which stays writable to the user after the move.
  fs::permissions(dir_.file("local/VirtualStore/Windows/velmor.ini"), fs::perms(0666));
  // engine_ exists already, so this works because LOCALAPPDATA is read when a path is resolved,
  // not when the engine is made.
  ScopedEnv local("LOCALAPPDATA", dir_.file("local"));
  MakeWindowsDirectoryReadOnly();
  EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), configFile("velmor.ini"));
  EXPECT_EQ(dir_.read("xdg/Korvelan/Config/velmor.ini"), "[Store]\nk=2\n[Environment]\n");
  EXPECT_FALSE(exists("local/VirtualStore/Windows/velmor.ini"));
  EXPECT_EQ(dir_.read("win/velmor.ini"), "[Win]\nk=1\n");
}

TEST_F(IniLocationTest, WindowsDirectoryFileIsCopiedWithoutAVirtualStoreCopy) {
  dir_.write("win/velmor.ini", "[Win]\nk=1\n");
  // The variable is set but the VirtualStore folder is empty, which makes the Windows directory's
  // file the source. It is copied, not moved, and so stays where it was.
  ScopedEnv local("LOCALAPPDATA", dir_.file("local"));
  MakeWindowsDirectoryReadOnly();
  EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), configFile("velmor.ini"));
  EXPECT_EQ(dir_.read("xdg/Korvelan/Config/velmor.ini"), "[Win]\nk=1\n[Environment]\n");
  EXPECT_EQ(dir_.read("win/velmor.ini"), "[Win]\nk=1\n");
}

TEST_F(IniLocationTest, ExistingFileIsNeverReplaced) {
  dir_.write("win/velmor.ini", "[Win]\n");
  dir_.write("win/full.ini", "[Win]\n");
  dir_.write("local/VirtualStore/Windows/velmor.ini", "[Store]\n");
  // Zero bytes long, yet it exists, and existence alone must stop both the move and the copy.
  dir_.write("xdg/Korvelan/Config/velmor.ini", "");
  dir_.write("xdg/Korvelan/Config/full.ini", "[Mine]\n");
  // Folders and files were made under the test's first identity; without these modes nobody might
  // not reach or write them, and the engine would give the bare name instead.
  fs::permissions(dir_.file("xdg"), fs::perms::all);
  fs::permissions(dir_.file("xdg/Korvelan"), fs::perms::all);
  fs::permissions(dir_.file("xdg/Korvelan/Config"), fs::perms::all);
  for (const char* file : {"velmor.ini", "full.ini"}) {
    fs::permissions(dir_.file(std::string("xdg/Korvelan/Config/") + file), fs::perms(0666));
  }
  ScopedEnv local("LOCALAPPDATA", dir_.file("local"));
  MakeWindowsDirectoryReadOnly();
  EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), configFile("velmor.ini"));
  EXPECT_EQ(engine_.velmorIniPath(u"full.ini"), configFile("full.ini"));
  // The empty file was neither moved over nor copied over; only the probe wrote to it.
  EXPECT_EQ(dir_.read("xdg/Korvelan/Config/velmor.ini"), "[Environment]\n");
  EXPECT_EQ(dir_.read("xdg/Korvelan/Config/full.ini"), "[Mine]\n[Environment]\n");
  EXPECT_EQ(dir_.read("local/VirtualStore/Windows/velmor.ini"), "[Store]\n");
}

TEST_F(IniLocationTest, ResolvedNamesAreCachedExactly) {
  const std::u16string first = engine_.velmorIniPath(u"velmor.ini");
  // With the file gone, a second probe would show itself by making it again.
  fs::remove(dir_.file("win/velmor.ini"));
  EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), first);
  EXPECT_FALSE(exists("win/velmor.ini"));  // no probe on the second call
  EXPECT_EQ(engine_.velmorIniPath(u"Velmor.ini"), path("win/Velmor.ini"));
  EXPECT_TRUE(exists("win/Velmor.ini"));  // a name of its own, probed
  ConfigEngineIni other;                  // each engine has its own cache
  EXPECT_EQ(other.velmorIniPath(u"velmor.ini"), first);
  EXPECT_TRUE(exists("win/velmor.ini"));
}

TEST_F(IniLocationTest, FailuresGiveTheNameAndAreNotCached) {
  MakeWindowsDirectoryReadOnly();
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), u"velmor.ini");
  }
  {
    dir_.write("xdg2/Korvelan", "a file where the folder should be");
    ScopedEnv xdg("XDG_CONFIG_HOME", dir_.file("xdg2"));
    EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), u"velmor.ini");
  }
  // The same name resolves once the fixture's XDG_CONFIG_HOME is back; a cached failure would
  // still give the bare name.
  EXPECT_EQ(engine_.velmorIniPath(u"velmor.ini"), configFile("velmor.ini"));
}

TEST_F(IniLocationTest, TheEndingChoosesTheProbe) {
  EXPECT_EQ(engine_.velmorIniPath(u"settings.cfg"), path("win/settings.cfg"));
  EXPECT_EQ(dir_.read("win/settings.cfg"), "");  // opened for appending
  EXPECT_EQ(engine_.velmorIniPath(u"CAPS.INI"), path("win/CAPS.INI"));
  EXPECT_EQ(dir_.read("win/CAPS.INI"), "[Environment]\n");
  // The name abc is shorter than the four characters of .ini, so the ending is taken from the
  // joined path.
  EXPECT_EQ(engine_.velmorIniPath(u"abc"), path("win/abc"));  // the full path decides
  EXPECT_EQ(dir_.read("win/abc"), "");
}

// The name is joined to velfiles beside the current directory, loses its last four characters and
// gets a dash, the user and .ini. So velmor.ini gives velmor-42.ini, and user -5 gives two dashes.
// For abc the joined path ends in /abc, those four characters go, and velfiles-42.ini remains next
// to the folder.
TEST_F(IniLocationTest, UserIniNamesTheUsersOwnFile) {
  EXPECT_EQ(engine_.userIni(u"velmor.ini"), u"velmor.ini");  // no current user
  const std::string folder = dir_.file("bin/../velfiles");
  const struct {
    int64_t user;
    std::u16string name;
    std::string expected;
  } cases[] = {
      {42, u"velmor.ini", folder + "/velmor-42.ini"},
      {42, u"settings.cfg", folder + "/settings-42.ini"},
      {-5, u"velmor.ini", folder + "/velmor--5.ini"},
      {42, u"abc", folder + "-42.ini"},
      {7, u"sub/x.ini", folder + "/sub/x-7.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    engine_.setCurrentUser(c.user);
    EXPECT_EQ(Utf16ToUtf8(engine_.userIni(c.name)), c.expected);
  }
  EXPECT_TRUE(fs::is_directory(dir_.file("velfiles")));
}

TEST_F(IniLocationTest, PerUserEnumerationsReadTheUsersFile) {
  dir_.write("win/velmor.ini", "[Win]\nk=1\n");
  MakeWindowsDirectoryReadOnly();
  EXPECT_EQ(engine_.allSections(u"velmor.ini", false), std::vector<std::u16string>{u"Environment"});
  // Without a user the per-user file is the bare name, read in the Windows directory.
  EXPECT_EQ(engine_.allSections(u"velmor.ini", true), std::vector<std::u16string>{u"Win"});
  using Data = std::map<std::u16string, std::u16string>;
  EXPECT_EQ(engine_.allSectionData(u"velmor.ini", true, u"Win"), (Data{{u"k", u"1"}}));
  engine_.setCurrentUser(42);
  EXPECT_TRUE(engine_.allSections(u"velmor.ini", true).empty());
  dir_.write("velfiles/velmor-42.ini", "[Mine]\nm=2\n");
  EXPECT_EQ(engine_.allSections(u"velmor.ini", true), std::vector<std::u16string>{u"Mine"});
  EXPECT_EQ(engine_.allSectionData(u"velmor.ini", true, u"Mine"), (Data{{u"m", u"2"}}));
}

// The probe behind a read never replaces an existing file: its inode, its other names, its
// extended attributes and its bytes stay, the section "Environment" added in place where missing.
TEST_F(IniLocationTest, ReadLeavesAnExistingFileAsItIs) {
  // The second pair uses CR LF, and the added section must take the same line ending.
  const struct {
    const char* what;
    std::string content;
    std::string after;
  } cases[] = {
      {"a file with the section", "[A]\nx=1\n[Environment]\ny=2\n",
       "[A]\nx=1\n[Environment]\ny=2\n"},
      {"a file without it", "; kept\r\n[A]\r\nx=1\r\n",
       "; kept\r\n[A]\r\nx=1\r\n[Environment]\r\n"},
  };
  const auto item = std::make_unique<ConfigItem>(u"A", u"x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_.file("win/alias.ini"));
    dir_.write("win/velmor.ini", c.content);
    const std::string file = dir_.file("win/velmor.ini");
    // The second name reveals a replacement: writing a new file and renaming it over the old one
    // would give velmor.ini a link count of 1 and leave alias.ini with the old bytes.
    ASSERT_EQ(link(file.c_str(), dir_.file("win/alias.ini").c_str()), 0);
    const bool attribute = setxattr(file.c_str(), "user.note", "kept", 4, 0) == 0;
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    ConfigEngineIni engine;
    char16_t buffer[16];
    EXPECT_EQ(engine.getString(item, u"", u"", buffer, 16, u"velmor.ini"), 1u);
    EXPECT_EQ(std::u16string(buffer), u"1");
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(dir_.read("win/velmor.ini"), c.after);
    EXPECT_EQ(dir_.read("win/alias.ini"), c.after);
    if (attribute) {
      char value[8] = {};
      EXPECT_EQ(getxattr(file.c_str(), "user.note", value, sizeof value), 4);
      EXPECT_STREQ(value, "kept");
    }
  }
}

}  // namespace
}  // namespace korvelan::config
