/*
 * These tests drive the INI functions against real files in a temporary folder, which is also the
 * value of KVL_WINDOWS_DIR, so a bare name such as a.ini resolves there. A test usually lays down
 * raw bytes, calls the functions, and then checks three things: the returned value, the exact
 * bytes on disk, and the list of names left in the folder. That list matters because writes put a
 * lock file beside the INI file, and a refused write must leave nothing new. Later tests swap in
 * links, FIFOs and read-only files, so they depend on file types and modes as well as on content.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_commit.h"
#include "platform/ini_document_cache.h"
#include "platform/utf8.h"
#include "support/temp_dir.h"

namespace korvelan::platform {
namespace {

using korvelan::testing::ScopedEnv;
using korvelan::testing::TempDir;

class IniFileTest : public ::testing::Test {
 protected:
  // The INI functions take UTF-16 paths, while dir_ and the system calls take bytes, so tests use
  // path() for the former and dir_.file() for the latter.
  std::u16string path(const std::string& name) const { return Utf8ToUtf16(dir_.file(name)); }
  std::string get(const std::u16string& file, std::u16string_view section, std::u16string_view key,
                  std::u16string_view def = u"<none>") {
    char16_t buffer[256];
    const uint32_t n = IniGetString(file, section, key, def, buffer, 256);
    // The first view ends at the first NUL and the second has n units, so they are equal only if
    // the terminator sits exactly at n and the value contains no NUL. For "value", n is 5 and
    // buffer[5] must be the first zero.
    EXPECT_EQ(std::u16string_view(buffer), std::u16string_view(buffer, n));
    return Utf16ToUtf8(std::u16string_view(buffer, n));
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  // Must stay declared after dir_: members are initialised in order of declaration, and this one
  // needs the folder's path. It is also destroyed before the folder.
  ScopedEnv windows_{"KVL_WINDOWS_DIR", dir_.path()};
};

TEST_F(IniFileTest, BareNamesLiveInTheWindowsDirectory) {
  EXPECT_EQ(IniFilePath(u"a.ini"), path("a.ini"));
  // A slash or a backslash in the name is enough for it to be kept as given, with no folder put in
  // front.
  EXPECT_EQ(IniFilePath(u"sub/a.ini"), u"sub/a.ini");
  EXPECT_EQ(IniFilePath(u"D:\\cfg\\a.ini"), u"D:\\cfg\\a.ini");
  {
    ScopedEnv unset("KVL_WINDOWS_DIR", std::nullopt);
    EXPECT_EQ(IniFilePath(u"a.ini"), u"/etc/a.ini");
  }
  {
    ScopedEnv empty("KVL_WINDOWS_DIR", "");
    EXPECT_EQ(IniFilePath(u"a.ini"), u"/etc/a.ini");
  }
  // The two overrides above have ended with their blocks, so the bare name goes to the fixture's
  // folder again, which the next read confirms.
  ASSERT_TRUE(IniWriteString(u"a.ini", u"Env", u"Key", u"value"));
  EXPECT_EQ(dir_.read("a.ini"), "[Env]\nKey=value\n");  // UTF-8 without BOM, LF
  // Section and key match without regard to case, and the bare name and the full path reach the
  // same file.
  EXPECT_EQ(get(u"a.ini", u"env", u"key"), "value");
  EXPECT_EQ(get(path("a.ini"), u"ENV", u"KEY"), "value");
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndCreatesNothing) {
  const std::u16string file = path("missing.ini");
  EXPECT_EQ(get(file, u"E", u"k", u"abc  \t"), "abc");  // trailing blanks of the default go
  EXPECT_EQ(get(file, u"E", u"k", u"  abc"), "  abc");
  EXPECT_EQ(IniGetInt(file, u"E", u"k", -3), -3);
  EXPECT_FALSE(IniGetValue(file, u"E", u"k").has_value());
  EXPECT_TRUE(IniSectionNames(file, 1000).empty());
  EXPECT_TRUE(IniKeyNames(file, u"E", 1000).empty());
  // Deleting what is not there counts as success, and it must not create the INI file or a lock
  // file on the way.
  EXPECT_TRUE(IniDeleteKey(file, u"E", u"k"));
  EXPECT_TRUE(IniDeleteSection(file, u"E"));
  EXPECT_TRUE(entries().empty());
}

TEST_F(IniFileTest, GetStringCutsToTheBuffer) {
  dir_.write("a.ini", "[E]\nk=abcdef\nempty=\n");
  const std::u16string file = path("a.ini");
  // The size includes the terminator: "abcdef" fits in 7 units, but a size of 6 leaves 5
  // characters. The default is cut the same way, so "def" in 3 units becomes "de".
  const struct {
    uint32_t size;
    std::u16string key;
    uint32_t count;
    std::u16string text;
  } cases[] = {
      {10, u"k", 6, u"abcdef"}, {7, u"k", 6, u"abcdef"}, {6, u"k", 5, u"abcde"},
      {1, u"k", 0, u""},        {10, u"empty", 0, u""},  {3, u"missing", 2, u"de"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.key) + " size " + std::to_string(c.size));
    // Twelve marked units leave room to inspect the one just past the largest size used, 10.
    std::u16string buffer(12, u'#');
    EXPECT_EQ(IniGetString(file, u"E", c.key, u"def", buffer.data(), c.size), c.count);
    EXPECT_EQ(buffer.substr(0, c.count + 1), c.text + u'\0');
    EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the buffer
  }
  // With size 0 there is no room even for the terminator, so the buffer must stay as it was.
  std::u16string untouched(4, u'#');
  EXPECT_EQ(IniGetString(file, u"E", u"k", u"def", untouched.data(), 0), 0u);
  EXPECT_EQ(untouched, u"####");
}

TEST_F(IniFileTest, GetIntReadsTheLeadingNumber) {
  // Parsing stops at the first character that is no digit, so "0x10" gives 0. An empty value gives
  // the default 99, but "abc" gives 0. Large numbers wrap to 32 bits: 4294967297 is 2^32 + 1 and
  // gives 1, and 2147483648 is 2^31 and gives INT32_MIN.
  const struct {
    const char* value;
    int32_t expected;
  } cases[] = {
      {"42", 42},  {"42abc", 42}, {"  -7", -7},      {"+5", 5}, {"abc", 0},
      {"0x10", 0}, {"", 99},      {"4294967297", 1}, {"-0", 0}, {"2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    dir_.write("n.ini", std::string("[E]\nn=") + c.value + "\n");
    EXPECT_EQ(IniGetInt(path("n.ini"), u"E", u"n", 99), c.expected);
  }
  EXPECT_EQ(IniGetInt(path("n.ini"), u"E", u"missing", 99), 99);
}

TEST_F(IniFileTest, ListsStopAtTheLimit) {
  dir_.write("l.ini", "[ab]\n[cd]\nx=1\nyy=2\n");
  const std::u16string file = path("l.ini");
  using Names = std::vector<std::u16string>;
  EXPECT_EQ(IniSectionNames(file, 7), (Names{u"ab", u"cd"}));  // ab\0cd\0\0
  // The full list takes 7 units, so with 6 the name that does not fit is dropped whole rather than
  // cut.
  EXPECT_EQ(IniSectionNames(file, 6), (Names{u"ab"}));
  // "ab" with two terminators would take 4 units, yet no name is returned: a shortened list is not
  // packed to the last unit.
  EXPECT_EQ(IniSectionNames(file, 4), Names{});
  EXPECT_EQ(IniKeyNames(file, u"CD", 100), (Names{u"x", u"yy"}));
  // The full list x\0yy\0\0 takes 6 units, one more than the limit.
  EXPECT_EQ(IniKeyNames(file, u"cd", 5), (Names{u"x"}));
}

TEST_F(IniFileTest, NextReadSeesAChangeMadeBehindItsBack) {
  const std::u16string file = path("c.ini");
  // Rewrites in place with the same size, within one tick of the file-system clock.
  for (const char* value : {"1", "2", "3", "4"}) {
    // The size never changes and the timestamps may not either, so a cache that relied on them
    // alone would return the previous round's value.
    dir_.write("c.ini", std::string("[E]\nk=") + value + "\n");
    EXPECT_EQ(get(file, u"E", u"k"), value);
  }
  // A replacement by another process, through its own cache and lock.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves with _exit, so it runs no destructors or exit handlers and cannot remove the
  // parent's temporary folder. The result of the write travels back as the exit status.
  if (child == 0) _exit(IniWriteString(file, u"E", u"k", u"5") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(get(file, u"E", u"k"), "5");
  // A file that disappears.
  std::filesystem::remove(dir_.file("c.ini"));
  EXPECT_EQ(get(file, u"E", u"k"), "<none>");
}

TEST_F(IniFileTest, WritesReplaceTheFileAndKeepItsPermissions) {
  dir_.write("p.ini", "; keep\r\n[E]\r\nk=1\r\n");
  ASSERT_EQ(chmod(dir_.file("p.ini").c_str(), 0640), 0);
  // Held open, the old file keeps its inode number from being reused by the new one.
  const int old = open(dir_.file("p.ini").c_str(), O_RDONLY);
  struct stat before;
  ASSERT_EQ(fstat(old, &before), 0);
  ASSERT_TRUE(IniWriteString(path("p.ini"), u"E", u"k", u"2"));
  // The second write adds a new section, which must take over the CRLF line ends of the existing
  // lines.
  ASSERT_TRUE(IniWriteString(path("p.ini"), u"F", u"j", u"3"));
  struct stat after;
  ASSERT_EQ(stat(dir_.file("p.ini").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten in place
  close(old);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(dir_.read("p.ini"), "; keep\r\n[E]\r\nk=2\r\n[F]\r\nj=3\r\n");
  // No temporary file stays behind; the lock file stays beside the file.
  EXPECT_EQ(entries(), (std::vector<std::string>{"p.ini", "p.ini.lock"}));
}

TEST_F(IniFileTest, WritesKeepTheFileEncoding) {
  // The length is given because the text contains NULs: 2 bytes of byte order mark and 5 units of
  // 2 bytes make 12.
  const std::string utf16 = std::string("\xFF\xFE[\0E\0]\0\r\0\n\0", 12);
  dir_.write("w.ini", utf16);
  ASSERT_TRUE(IniWriteString(path("w.ini"), u"E", u"k", u"\u00E9"));
  // The new line is added in little-endian UTF-16 too, with é as E9 00; its 5 units make 10 bytes.
  EXPECT_EQ(dir_.read("w.ini"), utf16 + std::string("k\0=\0\xE9\0\r\0\n\0", 10));
  EXPECT_EQ(get(path("w.ini"), u"E", u"k"), "\xC3\xA9");
}

TEST_F(IniFileTest, DeletesKeysAndSections) {
  dir_.write("d.ini", "[E]\nk=1\nj=2\n[F]\nx=1\n");
  const std::u16string file = path("d.ini");
  ASSERT_TRUE(IniDeleteKey(file, u"E", u"K"));
  EXPECT_EQ(get(file, u"E", u"k"), "<none>");
  ASSERT_TRUE(IniDeleteSection(file, u"f"));
  EXPECT_EQ(dir_.read("d.ini"), "[E]\nj=2\n");
}

TEST_F(IniFileTest, WriteFailsWhereNoFileCanBeMade) {
  // Even root cannot make a file below a regular file.
  dir_.write("plain", "x");
  const std::u16string file = path("plain/sub/a.ini");
  // Confirms the precondition with a plain open, so that a failed INI write below is due to the
  // path.
  ASSERT_LT(open(dir_.file("plain/sub/a.ini").c_str(), O_WRONLY | O_CREAT, 0666), 0);
  EXPECT_FALSE(IniWriteString(file, u"E", u"k", u"v"));
  EXPECT_EQ(get(file, u"E", u"k"), "<none>");
  // A line break in a value would start a second line in the file, so the write is refused, and
  // before a.ini or its lock file exists.
  EXPECT_FALSE(IniWriteString(path("a.ini"), u"E", u"k", u"line\nbreak"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"plain"}));
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
  dir_.write("ro.ini", "[E]\nk=1\n");
  ASSERT_EQ(chmod(dir_.file("ro.ini").c_str(), 0444), 0);
  // With the folder open to all, a new file or a rename would succeed there, so the refusals below
  // can come only from the mode of the file itself.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  {
    // Root may write any file; as "nobody" the file is read-only while its folder stays
    // writable. Effective ids only, so that the process can come back.
    struct Nobody {
      // Read before the constructor body changes the ids. The destructor needs this remembered
      // value, since geteuid() no longer returns 0 by then.
      const bool root = geteuid() == 0;
      Nobody() {
        if (root) {
          // The group goes first: once the effective user is no longer root, the process may not
          // change its group freely. The destructor goes the other way round for the same reason.
          EXPECT_TRUE(setegid(65534) == 0 && seteuid(65534) == 0);
        }
      }
      ~Nobody() {
        if (root) {
          EXPECT_TRUE(seteuid(0) == 0 && setegid(0) == 0);
        }
      }
    } nobody;
    // AT_EACCESS makes the check use the effective ids; by default it would use the real ones,
    // which are still root's.
    ASSERT_NE(faccessat(AT_FDCWD, dir_.file("ro.ini").c_str(), W_OK, AT_EACCESS), 0);
    EXPECT_FALSE(IniWriteString(path("ro.ini"), u"E", u"k", u"2"));
    EXPECT_FALSE(IniDeleteKey(path("ro.ini"), u"E", u"k"));
    EXPECT_EQ(get(path("ro.ini"), u"E", u"k"), "1");
    EXPECT_TRUE(IniWriteString(path("new.ini"), u"E", u"k", u"2"));  // the folder is writable
  }
  EXPECT_EQ(dir_.read("ro.ini"), "[E]\nk=1\n");
}

TEST_F(IniFileTest, WritesThroughASymbolicLink) {
  dir_.write("real.ini", "[E]\nk=1\n");
  ASSERT_EQ(symlink(dir_.file("real.ini").c_str(), dir_.file("link.ini").c_str()), 0);
  ASSERT_TRUE(IniWriteString(path("link.ini"), u"E", u"k", u"2"));
  // A rename onto the link's own name would have left a regular file here, so the write has to
  // resolve the link and replace its target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("link.ini")));
  EXPECT_EQ(dir_.read("real.ini"), "[E]\nk=2\n");
  EXPECT_EQ(get(path("link.ini"), u"E", u"k"), "2");
}

// What lstat tells of a path, with the link text of a link.
struct PathShape {
  mode_t mode = 0;
  ino_t inode = 0;
  // Holds st_rdev, the device that a device node stands for, not the file system the path lives
  // on.
  dev_t device = 0;
  off_t size = 0;
  std::string link;
  bool operator==(const PathShape&) const = default;
};

// Uses lstat, so a link is described itself and not its target. A path that does not exist gives
// the all-zero shape.
PathShape ShapeOf(const std::string& path) {
  struct stat st {};
  PathShape shape;
  if (lstat(path.c_str(), &st) != 0) return shape;
  // The size is kept for regular files only, as the size of a folder may vary with its entries.
  shape = {st.st_mode, st.st_ino, st.st_rdev, S_ISREG(st.st_mode) ? st.st_size : 0, ""};
  if (S_ISLNK(st.st_mode)) shape.link = std::filesystem::read_symlink(path).string();
  return shape;
}

// What a case makes at the path it is given.
struct PathCase {
  const char* what;
  std::function<void(const std::string&)> make;
};

TEST_F(IniFileTest, PlacesThatAreNoWritableFileAreNeverWritten) {
  // Run as root: root reads and writes every file, yet none of these may change.
  const PathCase cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
      {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0777), 0); }},
      {"a link to a character device",
       [this](const std::string& p) {
         const std::string node = dir_.file("null-device");
         ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         ASSERT_EQ(symlink(node.c_str(), p.c_str()), 0);
       }},
      {"a link to a FIFO",
       [this](const std::string& p) {
         ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0666), 0);
         ASSERT_EQ(symlink("fifo", p.c_str()), 0);
       }},
      {"a dangling link",
       [](const std::string& p) { ASSERT_EQ(symlink("missing.ini", p.c_str()), 0); }},
      {"a looping link", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); }},
      {"a file without write bits",
       [this](const std::string& p) {
         dir_.write("x.ini", "[E]\nk=1\n");
         ASSERT_EQ(chmod(p.c_str(), 0444), 0);
       }},
      {"a link to a file without write bits",
       [this](const std::string& p) {
         dir_.write("ro.ini", "[E]\nk=1\n");
         ASSERT_EQ(chmod(dir_.file("ro.ini").c_str(), 0444), 0);
         ASSERT_EQ(symlink("ro.ini", p.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, so nodes made by the case before do not show up in
    // its listing.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
    const std::string name = dir_.file("x.ini");
    c.make(name);
    // Taken after the case has made its nodes, so helpers such as the link's target are part of
    // what must stay unchanged.
    const std::vector<std::string> before = entries();
    std::vector<PathShape> shapes;
    for (const auto& entry : before) shapes.push_back(ShapeOf(dir_.file(entry)));

    EXPECT_FALSE(IniWriteString(path("x.ini"), u"E", u"k", u"2"));
    EXPECT_FALSE(IniDeleteKey(path("x.ini"), u"E", u"k"));
    EXPECT_FALSE(IniDeleteSection(path("x.ini"), u"E"));
    const std::string value = get(path("x.ini"), u"E", u"k");  // never blocks on a FIFO
    // Both results are valid across the cases: "1" where a readable file is behind the path, the
    // default where there is none.
    EXPECT_TRUE(value == "<none>" || value == "1") << value;

    // Nothing replaced, nothing made: no lock file, no temporary file.
    EXPECT_EQ(entries(), before);
    for (size_t i = 0; i < before.size(); ++i) {
      // Comparing the inode as well catches a file that was replaced by one with the same name,
      // mode and size.
      EXPECT_EQ(ShapeOf(dir_.file(before[i])), shapes[i]) << before[i];
    }
  }
}

TEST_F(IniFileTest, LockFileIsNeverALink) {
  const PathCase cases[] = {
      {"a link to a missing file",
       [this](const std::string& p) {
         ASSERT_EQ(symlink(dir_.file("elsewhere").c_str(), p.c_str()), 0);
       }},
      {"a link to a file",
       [this](const std::string& p) {
         dir_.write("elsewhere", "precious");
         ASSERT_EQ(symlink(dir_.file("elsewhere").c_str(), p.c_str()), 0);
       }},
      {"a looping link", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); }},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
    dir_.write("a.ini", "[E]\nk=1\n");
    c.make(dir_.file("a.ini.lock"));
    // In the case of a link to a missing file, following the link while creating the lock would
    // make "elsewhere", which then shows up as an extra entry.
    const std::vector<std::string> before = entries();
    const PathShape lock = ShapeOf(dir_.file("a.ini.lock"));

    EXPECT_FALSE(IniWriteString(path("a.ini"), u"E", u"k", u"2"));
    EXPECT_EQ(get(path("a.ini"), u"E", u"k"), "1");  // a read needs no lock
    EXPECT_EQ(dir_.read("a.ini"), "[E]\nk=1\n");
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(ShapeOf(dir_.file("a.ini.lock")), lock);
    if (std::filesystem::exists(dir_.file("elsewhere"))) {
      EXPECT_EQ(dir_.read("elsewhere"), "precious");
    }
  }
}

TEST_F(IniFileTest, ReadSeesAnEditThatPutTheModificationTimeBack) {
  dir_.write("t.ini", "[E]\nk=1\n");
  const std::string file = dir_.file("t.ini");
  const struct timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
  // Long enough after the last change for the cache to trust a matching stat.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kSettleNanoseconds));
  EXPECT_EQ(get(path("t.ini"), u"E", u"k"), "1");
  // Repeated so that the cache has had the chance to serve a settled entry before the file is
  // edited behind it.
  EXPECT_EQ(get(path("t.ini"), u"E", u"k"), "1");
  // Rewritten in place with the same size, the modification time set back as cp -p does.
  const int fd = open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "[E]\nk=2\n", 8, 0), 8);
  // Inode, size and modification time now match what the cache saw. The change time is not
  // settable this way and still moves, so it can give the edit away.
  ASSERT_EQ(futimens(fd, past), 0);
  close(fd);
  EXPECT_EQ(get(path("t.ini"), u"E", u"k"), "2");
}

// A folder at the lock file's name serves as the lock, and stays as it is.
TEST_F(IniFileTest, FolderAtTheLockFilesNameServesAsTheLock) {
  dir_.write("a.ini", "[E]\nk=1\n");
  ASSERT_EQ(mkdir(dir_.file("a.ini.lock").c_str(), 0777), 0);
  const PathShape lock = ShapeOf(dir_.file("a.ini.lock"));
  // Unlike the links and the FIFO in the lock test above, a folder at this name does not make the
  // write fail.
  EXPECT_TRUE(IniWriteString(path("a.ini"), u"E", u"k", u"2"));
  EXPECT_EQ(dir_.read("a.ini"), "[E]\nk=2\n");
  EXPECT_EQ(ShapeOf(dir_.file("a.ini.lock")), lock);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.ini", "a.ini.lock"}));
}

std::vector<InPlaceStep> gSteps;
void RecordStep(InPlaceStep step) {
  // Reads report through the same hook, so their step is left out and the list holds only what
  // writes do.
  if (step != InPlaceStep::kReadBytes) gSteps.push_back(step);
}

// A replacement by rename is made to outlive a power cut: the folder that holds the new name is
// synced after the rename, for a new file and for a replaced one alike.
TEST_F(IniFileTest, ReplacementIsFollowedByASyncOfItsFolder) {
  gSteps.clear();
  SetInPlaceStepHookForTesting(&RecordStep);
  const bool created = IniWriteString(path("s.ini"), u"E", u"k", u"1");
  const bool replaced = IniWriteString(path("s.ini"), u"E", u"k", u"2");
  // Removed before the assertions, because a failing ASSERT returns at once and would leave the
  // hook set for later tests.
  SetInPlaceStepHookForTesting(nullptr);
  ASSERT_TRUE(created && replaced);
  // One step for each write, the first creating the file and the second replacing it; an in-place
  // write would have reported other steps.
  EXPECT_EQ(gSteps, (std::vector<InPlaceStep>{InPlaceStep::kReplaced, InPlaceStep::kReplaced}));
  EXPECT_EQ(dir_.read("s.ini"), "[E]\nk=2\n");
}

}  // namespace
}  // namespace korvelan::platform
