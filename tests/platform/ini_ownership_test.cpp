// INI files shared by several users: a write keeps the file's owner, group, permission bits and
// ACL; a writer that cannot give a replacement the owner writes in place, and a writer killed
// at any step of that leaves a state that readers read whole and the next writer completes.
// The writers are real users: forked children that drop to their ids.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ini_commit.h"
#include "platform/ini_file.h"
#include "platform/utf8.h"
#include "support/temp_dir.h"

namespace korvelan::platform {
namespace {

using korvelan::testing::TempDir;
namespace fs = std::filesystem;

constexpr gid_t kShared = 2000;

struct Identity {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};
const Identity kRoot{0, 0, {0}};
const Identity kOwner{1000, 1000, {kShared}};
const Identity kMember{1001, 1001, {kShared}};
const Identity kOtherMember{1003, 1003, {kShared}};
const Identity kStranger{1002, 1002, {}};

// In a child process: takes the identity for good, or exits.
void Become(const Identity& who) {
  if (setgroups(who.groups.size(), who.groups.data()) != 0 ||
      setresgid(who.gid, who.gid, who.gid) != 0 || setresuid(who.uid, who.uid, who.uid) != 0) {
    _exit(100);
  }
}

// Runs `body` in a child process with the identity; the child's wait status.
int RunAs(const Identity& who, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    Become(who);
    _exit(body() ? 0 : 1);
  }
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  return status;
}

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
bool Killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// An access ACL in its attribute form: the owner, the given named users, the group, the mask
// and the others, each with read and write (the others read only).
std::string AclWithUsers(const std::vector<uint32_t>& users) {
  std::string acl;
  const auto put = [&acl](uint32_t value, int width) {
    for (int i = 0; i < width; ++i) acl += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  const auto entry = [&put](uint16_t tag, uint16_t perm, uint32_t id) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  };
  put(2, 4);
  entry(0x01, 6, UINT32_MAX);
  for (uint32_t user : users) entry(0x02, 6, user);
  entry(0x04, 6, UINT32_MAX);
  entry(0x10, 6, UINT32_MAX);
  entry(0x20, 4, UINT32_MAX);
  return acl;
}

std::string AclOf(const std::string& path) {
  char buffer[256];
  const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

struct Attributes {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  std::string acl;
  bool operator==(const Attributes&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Attributes& a) {
    return out << a.uid << ":" << a.gid << " mode " << std::oct << a.mode << std::dec << " ACL of "
               << a.acl.size() << " bytes";
  }
};

// A folder "shared" of root and group 2000, writable by the group, holding velmor.ini.
class IniOwnershipTest : public ::testing::Test {
 protected:
  IniOwnershipTest() {
    fs::permissions(dir_.path(), fs::perms(0755));
    makeFolder(0775);
  }

  // The folder anew and empty, with the mode.
  void makeFolder(mode_t mode) {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    ASSERT_EQ(chown(folder_.c_str(), 0, kShared), 0);
    fs::permissions(folder_, fs::perms(mode));
  }

  // The file with the content, owner, group and mode; the ACL when one is given.
  void makeFile(const std::string& content, uid_t uid, gid_t gid, mode_t mode,
                const std::string& acl = "") {
    dir_.write("shared/velmor.ini", content);
    ASSERT_EQ(chown(file_.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(file_.c_str(), mode), 0);
    if (!acl.empty()) {
      ASSERT_EQ(setxattr(file_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    }
  }
  Attributes attributes() const {
    struct stat st {};
    stat(file_.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777, AclOf(file_)};
  }
  ino_t inode() const {
    struct stat st {};
    stat(file_.c_str(), &st);
    return st.st_ino;
  }
  std::string content() const { return dir_.read("shared/velmor.ini"); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  bool write(std::u16string_view key, std::u16string_view value) const {
    return IniWriteString(name_, u"E", key, value);
  }
  std::u16string read(std::u16string_view key) const {
    return IniGetValue(name_, u"E", key).value_or(u"<none>");
  }

  TempDir dir_;
  const std::string folder_ = dir_.file("shared");
  const std::string file_ = dir_.file("shared/velmor.ini");
  const std::u16string name_ = Utf8ToUtf16(file_);
};

TEST_F(IniOwnershipTest, GroupMemberWritesInPlaceAndTheFileStaysItsOwners) {
  makeFile("; shared\n[E]\nk=1\n", kOwner.uid, kShared, 0664);
  ASSERT_EQ(link(file_.c_str(), dir_.file("shared/alias.ini").c_str()), 0);
  const Attributes before = attributes();
  const ino_t node = inode();

  ASSERT_TRUE(Succeeded(RunAs(kMember, [&] {
    umask(077);
    return write(u"k", u"2") && write(u"j", u"3");
  })));
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(inode(), node);  // written in place
  EXPECT_EQ(content(), "; shared\n[E]\nk=2\nj=3\n");
  EXPECT_EQ(dir_.read("shared/alias.ini"), content());  // a hard link sees the new content
  EXPECT_EQ(entries(), (std::vector<std::string>{"alias.ini", "velmor.ini", "velmor.ini.lock"}));
  // Every user of the file can open the lock file for the shared lock of its reads.
  struct stat lock {};
  ASSERT_EQ(stat((file_ + ".lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0644u);

  // Everyone else who could write the file still can, the owner too.
  ASSERT_TRUE(Succeeded(RunAs(kOtherMember, [&] { return write(u"k", u"4"); })));
  ASSERT_TRUE(Succeeded(RunAs(kOwner, [&] { return write(u"k", u"5"); })));
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(content(), "; shared\n[E]\nk=5\nj=3\n");
}

TEST_F(IniOwnershipTest, WritersWhoCanGiveTheOwnerReplaceTheFileWithAllItsAttributes) {
  const struct {
    const char* who;
    Identity writer;
  } cases[] = {{"the owner", kOwner}, {"root", kRoot}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    makeFolder(0777);
    makeFile("[E]\nk=1\n", kOwner.uid, kShared, 0664, AclWithUsers({kStranger.uid}));
    ASSERT_EQ(link(file_.c_str(), dir_.file("shared/alias.ini").c_str()), 0);
    const Attributes before = attributes();
    ASSERT_EQ(before.mode, 0664u);
    const ino_t node = inode();

    ASSERT_TRUE(Succeeded(RunAs(c.writer, [&] { return write(u"k", u"2"); })));
    EXPECT_EQ(attributes(), before);  // owner, group, mode and the ACL's named user
    EXPECT_NE(inode(), node);         // replaced by rename
    EXPECT_EQ(content(), "[E]\nk=2\n");
    // The other name keeps the old file: a rename gives only this path the new content.
    EXPECT_EQ(dir_.read("shared/alias.ini"), "[E]\nk=1\n");
    // The user of the ACL can still write it.
    ASSERT_TRUE(Succeeded(RunAs(kStranger, [&] { return write(u"k", u"3"); })));
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(content(), "[E]\nk=3\n");
  }
}

TEST_F(IniOwnershipTest, UserOfTheAclOutsideTheGroupWritesInPlace) {
  makeFolder(0777);
  makeFile("[E]\nk=1\n", kOwner.uid, kOwner.gid, 0644, AclWithUsers({kStranger.uid}));
  const Attributes before = attributes();
  const ino_t node = inode();
  ASSERT_TRUE(Succeeded(RunAs(kStranger, [&] { return write(u"k", u"2"); })));
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(inode(), node);
  EXPECT_EQ(content(), "[E]\nk=2\n");
}

TEST_F(IniOwnershipTest, FilesTheWriterMayNotWriteOrReadStayAsTheyWere) {
  const struct {
    const char* what;
    mode_t mode;
    Identity writer;
  } cases[] = {
      {"a stranger on a group file", 0664, kStranger},
      {"the owner of a file without read permission", 0200, kOwner},
      {"a member on a file without write bits", 0444, kMember},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(0777);
    makeFile("[E]\nk=1\n", kOwner.uid, kShared, c.mode);
    const Attributes before = attributes();
    const int status = RunAs(c.writer, [&] {
      return !write(u"k", u"2") && !write(u"new", u"2") && !IniDeleteKey(name_, u"E", u"k") &&
             !IniDeleteKey(name_, u"E", u"missing");
    });
    EXPECT_TRUE(Succeeded(status)) << status;
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(content(), "[E]\nk=1\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"velmor.ini"});  // not even a lock file
  }
}

TEST_F(IniOwnershipTest, ReadersNeverSeeAHalfCopiedFile) {
  const std::u16string longValue(8192, u'a'), shortValue(3, u'b');
  makeFile("[E]\nk=" + Utf16ToUtf8(shortValue) + "\n", kOwner.uid, kShared, 0664);
  const ino_t node = inode();
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    Become(kMember);
    for (int i = 0; i < 300; ++i) {
      if (!write(u"k", i % 2 == 0 ? longValue : shortValue)) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  int reads = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    const std::u16string value = read(u"k");
    ASSERT_TRUE(value == longValue || value == shortValue) << Utf16ToUtf8(value.substr(0, 40));
    ASSERT_EQ(IniKeyNames(name_, u"E", 1000), std::vector<std::u16string>{u"k"});
    ++reads;
  }
  ASSERT_TRUE(Succeeded(status));
  EXPECT_GT(reads, 0);
  EXPECT_EQ(inode(), node);  // every write was in place
}

// Kills the writer at `step` of its next in-place write.
InPlaceStep gKillAt;
void KillAtStep(InPlaceStep step) {
  if (step == gKillAt) raise(SIGKILL);
}

bool WriteKilledAt(InPlaceStep step, const std::function<bool()>& body) {
  gKillAt = step;
  SetInPlaceStepHookForTesting(&KillAtStep);
  return body();
}

TEST_F(IniOwnershipTest, KilledInPlaceWriterIsCompletedByTheNextAccess) {
  const std::string old = "; shared\n[E]\nk=a longer value than the new one\nkeep=1\n";
  const struct {
    const char* what;
    InPlaceStep step;
    const char16_t* seen;  // by readers after the kill
  } cases[] = {
      {"copy written", InPlaceStep::kCopyWritten, u"a longer value than the new one"},
      {"journal committed", InPlaceStep::kCommitted, u"2"},
      {"copied in, not cut to length", InPlaceStep::kCopiedIn, u"2"},
      {"synced, journal not removed", InPlaceStep::kSynced, u"2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFile(old, kOwner.uid, kShared, 0664);
    const Attributes before = attributes();
    ASSERT_TRUE(Killed(
        RunAs(kMember, [&] { return WriteKilledAt(c.step, [&] { return write(u"k", u"2"); }); })));
    EXPECT_EQ(attributes(), before);
    // Readers see the old or the new content whole, never the half-copied file.
    EXPECT_EQ(read(u"k"), c.seen);
    EXPECT_EQ(read(u"keep"), u"1");
    EXPECT_EQ(IniKeyNames(name_, u"E", 1000), (std::vector<std::u16string>{u"k", u"keep"}));
    ASSERT_TRUE(Succeeded(RunAs(kOwner, [&] { return read(u"k") == c.seen; })));

    // The next writer, here the owner, completes the killed write before its own.
    ASSERT_TRUE(Succeeded(RunAs(kOwner, [&] { return write(u"j", u"3"); })));
    EXPECT_EQ(content(), "; shared\n[E]\nk=" + Utf16ToUtf8(c.seen) + "\nkeep=1\nj=3\n");
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
  }
}

TEST_F(IniOwnershipTest, WriterKilledWhileCompletingAnotherIsCompletedInTurn) {
  makeFile("[E]\nk=a longer value than the new one\n", kOwner.uid, kShared, 0664);
  ASSERT_TRUE(Killed(RunAs(kMember, [&] {
    return WriteKilledAt(InPlaceStep::kCommitted, [&] { return write(u"k", u"2"); });
  })));
  // The next one dies while it copies the journal in.
  ASSERT_TRUE(Killed(RunAs(kOtherMember, [&] {
    return WriteKilledAt(InPlaceStep::kCopiedIn, [&] { return write(u"j", u"3"); });
  })));
  EXPECT_EQ(read(u"k"), u"2");
  ASSERT_TRUE(Succeeded(RunAs(kMember, [&] { return write(u"j", u"4"); })));
  EXPECT_EQ(content(), "[E]\nk=2\nj=4\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
}

TEST_F(IniOwnershipTest, JournalOfSomeoneWhoMayNotWriteTheFileIsIgnored) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a stranger's file",
       [this](const std::string& journal) {
         dir_.write("shared/velmor.ini.journal", "[E]\nk=planted\n");
         ASSERT_EQ(chown(journal.c_str(), kStranger.uid, kStranger.gid), 0);
       }},
      {"a second name of root's file",
       [this](const std::string& journal) {
         dir_.write("planted", "[E]\nk=planted\n");
         ASSERT_EQ(link(dir_.file("planted").c_str(), journal.c_str()), 0);
       }},
      {"a link to root's file",
       [this](const std::string& journal) {
         dir_.write("planted", "[E]\nk=planted\n");
         ASSERT_EQ(symlink(dir_.file("planted").c_str(), journal.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(0777);
    makeFile("[E]\nk=1\n", kOwner.uid, kShared, 0664);
    c.make(file_ + ".journal");
    EXPECT_EQ(read(u"k"), u"1");
    ASSERT_TRUE(Succeeded(RunAs(kMember, [&] { return read(u"k") == u"1" && write(u"j", u"2"); })));
    EXPECT_EQ(content(), "[E]\nk=1\nj=2\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(file_ + ".journal")));
  }
}

}  // namespace
}  // namespace korvelan::platform
