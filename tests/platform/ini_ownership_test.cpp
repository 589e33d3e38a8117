// INI files shared by several users: a write keeps the file's owner, group, permission bits and
// ACL; a writer that cannot give a replacement the owner writes in place, and a writer killed
// at any step of that leaves a state that readers read whole and the next writer completes.
// The writers are real users: forked children that drop to their ids.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};
const Identity kRoot{0, 0, {0}};

// Users of the system's user and group databases, which the writes consult: the owner of the
// files, two members of their group, and two users outside it (the stranger is given ACL
// entries, the outsider nothing). Made for this test program when it runs as root, removed at
// its end.
gid_t gShared = 0;
Identity gOwner, gMember, gOtherMember, gStranger, gOutsider;
bool gUsersReady = false;

bool System(const std::string& command) {
  for (int attempt = 0; attempt < 5; ++attempt) {  // the databases' lock may be busy
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    sleep(1);
  }
  return false;
}

class SystemUsers : public ::testing::Environment {
 public:
  void SetUp() override {
    if (geteuid() != 0) return;
    const std::string tag = std::to_string(getpid());
    group_ = "kvg" + tag;
    if (!System("groupadd " + group_)) return;
    const struct group* shared = getgrnam(group_.c_str());
    if (shared == nullptr) return;
    gShared = shared->gr_gid;
    const struct {
      const char* prefix;
      Identity* who;
      bool member;
    } users[] = {{"kvo", &gOwner, true},
                 {"kvm", &gMember, true},
                 {"kvp", &gOtherMember, true},
                 {"kvs", &gStranger, false},
                 {"kvx", &gOutsider, false}};
    for (const auto& u : users) {
      const std::string name = u.prefix + tag;
      if (!System("useradd -M -U -s /usr/sbin/nologin " + (u.member ? "-G " + group_ + " " : "") +
                  name)) {
        return;
      }
      names_.push_back(name);
      if (!Lookup(name, *u.who)) return;
    }
    gUsersReady = true;
  }
  void TearDown() override {
    for (const std::string& name : names_) System("userdel -f " + name);
    if (!group_.empty()) System("groupdel " + group_);
  }

  static bool Lookup(const std::string& name, Identity& who) {
    const struct passwd* entry = getpwnam(name.c_str());
    if (entry == nullptr) return false;
    who.uid = entry->pw_uid;
    who.gid = entry->pw_gid;
    int count = 64;
    who.groups.resize(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), who.gid, who.groups.data(), &count) < 0) return false;
    who.groups.resize(static_cast<size_t>(count));
    return true;
  }
  // The user's name in the database.
  static std::string NameOf(const Identity& who) {
    const struct passwd* entry = getpwuid(who.uid);
    return entry == nullptr ? std::string() : std::string(entry->pw_name);
  }
  static std::string Group() { return "kvg" + std::to_string(getpid()); }

 private:
  std::string group_;
  std::vector<std::string> names_;
};

[[maybe_unused]] ::testing::Environment* const gUsers =
    ::testing::AddGlobalTestEnvironment(new SystemUsers);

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

// An access ACL in its attribute form: the owner and the given named users with read and write,
// the group with `group`, the mask with read and write, the others with `other`.
std::string AclWithUsers(const std::vector<uint32_t>& users, uint16_t group = 6,
                         uint16_t other = 4) {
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
  entry(0x04, group, UINT32_MAX);
  entry(0x10, 6, UINT32_MAX);
  entry(0x20, other, UINT32_MAX);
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
  void SetUp() override {
    if (!gUsersReady) {
      GTEST_SKIP() << "needs root, to make users and a group in the system's databases and "
                      "files of theirs";
    }
    fs::permissions(dir_.path(), fs::perms(0755));
    makeFolder(0775);
  }

  // The folder anew and empty, with the mode.
  void makeFolder(mode_t mode) {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    ASSERT_EQ(chown(folder_.c_str(), 0, gShared), 0);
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
  makeFile("; shared\n[E]\nk=1\n", gOwner.uid, gShared, 0664);
  ASSERT_EQ(link(file_.c_str(), dir_.file("shared/alias.ini").c_str()), 0);
  const Attributes before = attributes();
  const ino_t node = inode();

  ASSERT_TRUE(Succeeded(RunAs(gMember, [&] {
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
  ASSERT_TRUE(Succeeded(RunAs(gOtherMember, [&] { return write(u"k", u"4"); })));
  ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"k", u"5"); })));
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(content(), "; shared\n[E]\nk=5\nj=3\n");
}

TEST_F(IniOwnershipTest, WritersWhoCanGiveTheOwnerReplaceTheFileWithAllItsAttributes) {
  const struct {
    const char* who;
    Identity writer;
  } cases[] = {{"the owner", gOwner}, {"root", kRoot}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    makeFolder(0777);
    makeFile("[E]\nk=1\n", gOwner.uid, gShared, 0664, AclWithUsers({gStranger.uid}));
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
    ASSERT_TRUE(Succeeded(RunAs(gStranger, [&] { return write(u"k", u"3"); })));
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(content(), "[E]\nk=3\n");
  }
}

TEST_F(IniOwnershipTest, UserOfTheAclOutsideTheGroupWritesInPlace) {
  makeFolder(0777);
  makeFile("[E]\nk=1\n", gOwner.uid, gOwner.gid, 0644, AclWithUsers({gStranger.uid}));
  const Attributes before = attributes();
  const ino_t node = inode();
  ASSERT_TRUE(Succeeded(RunAs(gStranger, [&] { return write(u"k", u"2"); })));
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
      {"a stranger on a group file", 0664, gStranger},
      {"the owner of a file without read permission", 0200, gOwner},
      {"a member on a file without write bits", 0444, gMember},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(0777);
    makeFile("[E]\nk=1\n", gOwner.uid, gShared, c.mode);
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
  makeFile("[E]\nk=" + Utf16ToUtf8(shortValue) + "\n", gOwner.uid, gShared, 0664);
  const ino_t node = inode();
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    Become(gMember);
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

// What a case makes in the folder it is given, as the user it runs as; false on failure.
struct PathCase {
  const char* what;
  std::function<bool(const std::string&)> make;
};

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

// The steps of a member's in-place write of k=2 over a longer value, and the value that readers
// see after a kill there.
const struct {
  const char* what;
  InPlaceStep step;
  const char16_t* seen;
} kKillPoints[] = {
    {"copy written", InPlaceStep::kCopyWritten, u"a longer value than the new one"},
    {"journal committed", InPlaceStep::kCommitted, u"2"},
    {"copied in, not cut to length", InPlaceStep::kCopiedIn, u"2"},
    {"synced, journal not removed", InPlaceStep::kSynced, u"2"},
};

TEST_F(IniOwnershipTest, KilledInPlaceWriterIsCompletedByTheNextAccess) {
  const std::string old = "; shared\n[E]\nk=a longer value than the new one\nkeep=1\n";
  for (const auto& c : kKillPoints) {
    SCOPED_TRACE(c.what);
    makeFile(old, gOwner.uid, gShared, 0664);
    const Attributes before = attributes();
    ASSERT_TRUE(Killed(
        RunAs(gMember, [&] { return WriteKilledAt(c.step, [&] { return write(u"k", u"2"); }); })));
    EXPECT_EQ(attributes(), before);
    // Readers see the old or the new content whole, never the half-copied file.
    EXPECT_EQ(read(u"k"), c.seen);
    EXPECT_EQ(read(u"keep"), u"1");
    EXPECT_EQ(IniKeyNames(name_, u"E", 1000), (std::vector<std::u16string>{u"k", u"keep"}));
    ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return read(u"k") == c.seen; })));

    // The next writer, here the owner, completes the killed write before its own.
    ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"j", u"3"); })));
    EXPECT_EQ(content(), "; shared\n[E]\nk=" + Utf16ToUtf8(c.seen) + "\nkeep=1\nj=3\n");
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
  }
}

TEST_F(IniOwnershipTest, WriterKilledWhileCompletingAnotherIsCompletedInTurn) {
  makeFile("[E]\nk=a longer value than the new one\n", gOwner.uid, gShared, 0664);
  ASSERT_TRUE(Killed(RunAs(gMember, [&] {
    return WriteKilledAt(InPlaceStep::kCommitted, [&] { return write(u"k", u"2"); });
  })));
  // The next one dies while it copies the journal in.
  ASSERT_TRUE(Killed(RunAs(gOtherMember, [&] {
    return WriteKilledAt(InPlaceStep::kCopiedIn, [&] { return write(u"j", u"3"); });
  })));
  EXPECT_EQ(read(u"k"), u"2");
  ASSERT_TRUE(Succeeded(RunAs(gMember, [&] { return write(u"j", u"4"); })));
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
         ASSERT_EQ(chown(journal.c_str(), gStranger.uid, gStranger.gid), 0);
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
    makeFile("[E]\nk=1\n", gOwner.uid, gShared, 0664);
    c.make(file_ + ".journal");
    EXPECT_EQ(read(u"k"), u"1");
    ASSERT_TRUE(Succeeded(RunAs(gMember, [&] { return read(u"k") == u"1" && write(u"j", u"2"); })));
    EXPECT_EQ(content(), "[E]\nk=1\nj=2\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(file_ + ".journal")));
  }
}

// Runs `body` as the user in a child process that the test may hold (SIGSTOP) or wait for;
// its pid.
pid_t StartAs(const Identity& who, const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    Become(who);
    _exit(body() ? 0 : 1);
  }
  return child;
}

// The wait status of the child, or -1 when it has not ended within a minute (it is then
// killed): a write or a read that hangs fails the test instead of stopping it.
int WaitBounded(pid_t child) {
  int status = 0;
  for (int round = 0; round < 6000; ++round) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0) return -1;
    usleep(10'000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// A user's process that holds an exclusive flock on the path, opened for reading only, until it
// is killed.
class LockHolder {
 public:
  LockHolder(const Identity& who, const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      Become(who);
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    holding_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// A sticky folder open to all: a member killed at any step of its in-place write leaves nothing
// that loses, hides or blocks the owner's later writes, though the owner may not remove what
// the member left.
TEST_F(IniOwnershipTest, KilledMemberInAStickyFolderCostsNoLaterWrite) {
  const std::string old = "; shared\n[E]\nk=a longer value than the new one\nkeep=1\n";
  for (const auto& c : kKillPoints) {
    SCOPED_TRACE(c.what);
    makeFolder(01777);
    ASSERT_EQ(chown(folder_.c_str(), 0, 0), 0);
    makeFile(old, gOwner.uid, gShared, 0664);
    const Attributes before = attributes();
    ASSERT_TRUE(Killed(
        RunAs(gMember, [&] { return WriteKilledAt(c.step, [&] { return write(u"k", u"2"); }); })));
    const std::string seen = Utf16ToUtf8(c.seen);
    for (int round = 3; round <= 5; ++round) {
      SCOPED_TRACE(round);
      const std::u16string value = Utf8ToUtf16(std::to_string(round));
      ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"j", value); })));
      EXPECT_EQ(read(u"j"), value);  // root
      EXPECT_EQ(read(u"k"), c.seen);
      ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return read(u"j") == value; })));
      EXPECT_EQ(content(),
                "; shared\n[E]\nk=" + seen + "\nkeep=1\nj=" + std::to_string(round) + "\n");
      EXPECT_EQ(attributes(), before);
    }
    // The member and its fellow write on; the member clears what it left.
    ASSERT_TRUE(Succeeded(RunAs(gOtherMember, [&] { return write(u"o", u"1"); })));
    ASSERT_TRUE(Succeeded(RunAs(gMember, [&] { return write(u"m", u"1"); })));
    EXPECT_EQ(content(), "; shared\n[E]\nk=" + seen + "\nkeep=1\nj=5\no=1\nm=1\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
  }
}

// A journal counts only while its owner may write the file by the group database: not the
// stranger's, whatever group the setgid folder gives it, and not that of a member who has since
// left the group.
TEST_F(IniOwnershipTest, JournalCountsOnlyWhileItsOwnerMayWriteTheFile) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> disown;
    std::function<void()> undo;
  } cases[] = {
      {"a stranger's journal in the file's group",
       [](const std::string& journal) {
         ASSERT_EQ(chown(journal.c_str(), gStranger.uid, static_cast<gid_t>(-1)), 0);
       },
       [] {}},
      {"the journal of a member who left the group",
       [](const std::string&) {
         ASSERT_TRUE(
             System("gpasswd -d " + SystemUsers::NameOf(gMember) + " " + SystemUsers::Group()));
       },
       [] {
         ASSERT_TRUE(
             System("gpasswd -a " + SystemUsers::NameOf(gMember) + " " + SystemUsers::Group()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(03777);
    makeFile("[E]\nk=1\n", gOwner.uid, gShared, 0664);
    ASSERT_TRUE(Killed(RunAs(gMember, [&] {
      return WriteKilledAt(InPlaceStep::kCommitted, [&] { return write(u"k", u"planted"); });
    })));
    struct stat journal {};
    ASSERT_EQ(stat((file_ + ".journal").c_str(), &journal), 0);
    ASSERT_EQ(journal.st_gid, gShared);
    c.disown(file_ + ".journal");
    EXPECT_EQ(read(u"k"), u"1");
    ASSERT_TRUE(Succeeded(RunAs(gOtherMember, [&] { return read(u"k") == u"1"; })));
    ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return read(u"k") == u"1" && write(u"j", u"2"); })));
    EXPECT_EQ(content(), "[E]\nk=1\nj=2\n");
    EXPECT_EQ(read(u"k"), u"1");
    c.undo();
  }
}

// A link at the INI path is followed by a write only when it is the writer's, root's or the
// folder owner's; otherwise the write fails and nothing is made anywhere.
TEST_F(IniOwnershipTest, WritesFollowOnlyLinksOfTheWriterRootOrTheFoldersOwner) {
  const std::string secret = dir_.file("secret");
  const std::string passwd = secret + "/passwd-like";
  const std::string targets = dir_.file("targets");
  const std::string target = targets + "/real.ini";
  const std::string hop = dir_.file("shared/hop.ini");
  const struct {
    const char* what;
    Identity maker;            // of the link at the INI path
    const Identity* hopMaker;  // of a second link it names, if any
    Identity writer;
    bool followed;
  } cases[] = {
      {"a stranger's link, root writing", gStranger, nullptr, kRoot, false},
      {"a stranger's link, a member writing", gStranger, nullptr, gMember, false},
      {"root's link", kRoot, nullptr, gMember, true},
      {"the folder owner's link", gOwner, nullptr, kRoot, true},
      {"the writer's own link", gMember, nullptr, gMember, true},
      {"the writer's link to a stranger's link", gMember, &gStranger, gMember, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(01777);
    ASSERT_EQ(chown(folder_.c_str(), gOwner.uid, gShared), 0);
    fs::remove_all(secret);
    fs::remove_all(targets);
    ASSERT_TRUE(fs::create_directory(secret));
    fs::permissions(secret, fs::perms(0700));
    dir_.write("secret/passwd-like", "root:x:0:0\n");
    ASSERT_TRUE(fs::create_directory(targets));
    fs::permissions(targets, fs::perms(0777));
    dir_.write("targets/real.ini", "[E]\nk=1\n");
    fs::permissions(target, fs::perms(0666));
    const std::string goal = c.followed ? target : passwd;
    if (c.hopMaker != nullptr) {
      ASSERT_TRUE(
          Succeeded(RunAs(*c.hopMaker, [&] { return symlink(goal.c_str(), hop.c_str()) == 0; })));
    }
    const std::string first = c.hopMaker != nullptr ? hop : goal;
    ASSERT_TRUE(
        Succeeded(RunAs(c.maker, [&] { return symlink(first.c_str(), file_.c_str()) == 0; })));
    const std::vector<std::string> before = entries();

    const int status = RunAs(c.writer, [&] { return write(u"k", u"2"); });
    if (c.followed) {
      EXPECT_TRUE(Succeeded(status));
      EXPECT_EQ(dir_.read("targets/real.ini"), "[E]\nk=2\n");
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(dir_.read("secret/passwd-like"), "root:x:0:0\n");
      EXPECT_EQ(entries(), before);
      EXPECT_EQ(fs::directory_iterator(secret)->path().filename(), "passwd-like");
      EXPECT_FALSE(fs::exists(passwd + ".lock"));
      EXPECT_EQ(dir_.read("targets/real.ini"), "[E]\nk=1\n");
    }
    EXPECT_TRUE(fs::is_symlink(file_));
  }
}

// A journal names the file and the content it completes: once an administrator has replaced
// the file or rewritten it, the journal of a killed write is stale and undoes nothing.
TEST_F(IniOwnershipTest, JournalOfAFileChangedSinceIsStale) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"replaced by mv",
       [this](const std::string& file) {
         dir_.write("shared/admin.ini", "[E]\nadmin=1\n");
         const std::string admin = dir_.file("shared/admin.ini");
         ASSERT_EQ(chown(admin.c_str(), gOwner.uid, gShared), 0);
         ASSERT_EQ(chmod(admin.c_str(), 0664), 0);
         ASSERT_EQ(rename(dir_.file("shared/admin.ini").c_str(), file.c_str()), 0);
       }},
      {"rewritten in place",
       [](const std::string& file) {
         const int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, "[E]\nadmin=1\n", 12), 12);
         close(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFile("[E]\nk=a longer value than the new one\n", gOwner.uid, gShared, 0664);
    ASSERT_TRUE(Killed(RunAs(gMember, [&] {
      return WriteKilledAt(InPlaceStep::kCommitted, [&] { return write(u"k", u"2"); });
    })));
    c.change(file_);
    EXPECT_EQ(read(u"admin"), u"1");
    EXPECT_EQ(read(u"k"), u"<none>");
    ASSERT_TRUE(Succeeded(RunAs(gMember, [&] { return read(u"admin") == u"1"; })));
    ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"j", u"2"); })));
    EXPECT_EQ(content(), "[E]\nadmin=1\nj=2\n");
    EXPECT_FALSE(fs::exists(file_ + ".journal"));
  }
}

// Whoever may only read the file can hold its locks: writes then fail after a bounded wait,
// and reads go on, never hanging.
TEST_F(IniOwnershipTest, WhoMayOnlyReadHangsNobody) {
  for (const char* held : {".lock", ""}) {
    SCOPED_TRACE(std::string("holding velmor.ini") + held);
    makeFile("[E]\nk=1\n", gOwner.uid, gShared, 0644);
    ASSERT_TRUE(write(u"k", u"1"));  // makes the lock file
    {
      LockHolder holder(gStranger, file_ + held);
      ASSERT_TRUE(holder.Holding());
      const int rootWrite = WaitBounded(StartAs(kRoot, [&] { return write(u"k", u"2"); }));
      EXPECT_TRUE(WIFEXITED(rootWrite) && WEXITSTATUS(rootWrite) == 1) << rootWrite;
      const int ownerWrite = WaitBounded(StartAs(gOwner, [&] { return write(u"k", u"3"); }));
      EXPECT_TRUE(WIFEXITED(ownerWrite) && WEXITSTATUS(ownerWrite) == 1) << ownerWrite;
      const int reader = WaitBounded(StartAs(gMember, [&] { return read(u"k") == u"1"; }));
      EXPECT_TRUE(Succeeded(reader)) << reader;
      EXPECT_EQ(content(), "[E]\nk=1\n");
    }
    ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"k", u"4"); })));
    EXPECT_EQ(content(), "[E]\nk=4\n");
  }
}

// Set by a writer that checks, at the step, that the folder holds nothing but the file and
// its lock file, then dies there.
std::string gFolderToCheck;
void CheckNoCopyThenDie(InPlaceStep step) {
  if (step != InPlaceStep::kCopiedIn) return;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(gFolderToCheck)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (names != std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}) _exit(3);
  raise(SIGKILL);
}

// A writer through a named ACL entry outside the file's group makes no copy of the file, which
// users who may not read it could read; killed in the middle, it costs the owner nothing.
TEST_F(IniOwnershipTest, NamedAclWriterMakesNoCopyAndCostsTheOwnerNothing) {
  makeFolder(0777);
  makeFile("[E]\nk=1\n", gOwner.uid, gShared, 0640, AclWithUsers({gStranger.uid}, 4, 0));
  ASSERT_TRUE(write(u"k", u"1"));  // makes the lock file
  const Attributes before = attributes();
  ASSERT_TRUE(Succeeded(RunAs(gOutsider, [&] { return open(file_.c_str(), O_RDONLY) < 0; })));
  gFolderToCheck = folder_;
  const int status = RunAs(gStranger, [&] {
    SetInPlaceStepHookForTesting(&CheckNoCopyThenDie);
    return write(u"j", u"2");
  });
  ASSERT_TRUE(Killed(status)) << status;
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(entries(), (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
  ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"o", u"3") && write(u"o", u"4"); })));
  ASSERT_TRUE(Succeeded(RunAs(gStranger, [&] { return write(u"s", u"5"); })));
  EXPECT_EQ(content(), "[E]\nk=1\nj=2\no=4\ns=5\n");
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(entries(), (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
}

// No journal where it could leak or stick: the owner outside the file's group cannot give a copy
// that group, and a member makes none that the file's owner could not read or, in a sticky
// folder, clear. Both write in place, and the owner's next write goes on.
TEST_F(IniOwnershipTest, NoJournalThatTheFilesOwnerCouldNotUse) {
  const struct {
    const char* what;
    mode_t folder;
    mode_t file;
    Identity writer;
  } cases[] = {
      {"the owner outside the file's group", 0777, 0664, gStranger},
      {"a member, in a sticky folder, when the owner may not read the journal", 01777, 0660,
       gMember},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(c.folder);
    ASSERT_EQ(chown(folder_.c_str(), 0, 0), 0);
    makeFile("[E]\nk=1\n", gStranger.uid, gShared, c.file);
    ASSERT_TRUE(write(u"k", u"1"));  // makes the lock file
    const Attributes before = attributes();
    gFolderToCheck = folder_;
    const int status = RunAs(c.writer, [&] {
      SetInPlaceStepHookForTesting(&CheckNoCopyThenDie);
      return write(u"j", u"2");
    });
    ASSERT_TRUE(Killed(status)) << status;
    ASSERT_TRUE(Succeeded(RunAs(gStranger, [&] { return write(u"o", u"3"); })));
    ASSERT_TRUE(Succeeded(RunAs(c.writer, [&] { return write(u"w", u"4"); })));
    EXPECT_EQ(content(), "[E]\nk=1\nj=2\no=3\nw=4\n");
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"velmor.ini", "velmor.ini.lock"}));
  }
}

// A writer held in the middle of its in-place write, and resumed by the reader once the reader
// has read the half-copied file, before it checks it: the read straddles the write.
pid_t gHeldWriter = -1;
int gHeldWriterStatus = -1;
void HoldAtCopiedIn(InPlaceStep step) {
  if (step == InPlaceStep::kCopiedIn) raise(SIGSTOP);
}
void ResumeTheWriterOnce(InPlaceStep step) {
  if (step != InPlaceStep::kReadBytes || gHeldWriter <= 0) return;
  kill(gHeldWriter, SIGCONT);
  waitpid(gHeldWriter, &gHeldWriterStatus, 0);
  gHeldWriter = -1;
}

TEST_F(IniOwnershipTest, ReadThatStraddlesAnInPlaceWriteIsReadAgain) {
  const struct {
    const char* what;
    Identity writer;
    mode_t mode;
  } cases[] = {
      {"a member, with a journal", gMember, 0664},
      {"another user, without one", gStranger, 0666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFile("[E]\nk=a longer value than the new one\n", gOwner.uid, gShared, c.mode);
    const pid_t writer = StartAs(c.writer, [&] {
      SetInPlaceStepHookForTesting(&HoldAtCopiedIn);
      return write(u"k", u"2");
    });
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(status));
    fs::remove(file_ + ".lock");  // no lock file yet, as before the first write
    gHeldWriter = writer;
    SetInPlaceStepHookForTesting(&ResumeTheWriterOnce);
    const std::u16string value = read(u"k");
    SetInPlaceStepHookForTesting(nullptr);
    const bool resumed = gHeldWriter == -1;
    if (!resumed) {  // the read never reached the step: no writer stays held
      kill(gHeldWriter, SIGKILL);
      waitpid(gHeldWriter, nullptr, 0);
      gHeldWriter = -1;
    }
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(Succeeded(gHeldWriterStatus));
    EXPECT_EQ(value, u"2");
    EXPECT_EQ(content(), "[E]\nk=2\n");
  }
}

// Whatever another user puts at the names beside the file, writes go on: in place without a
// journal where the journal's name is taken.
TEST_F(IniOwnershipTest, PlantedNamesBlockNoWrite) {
  const PathCase cases[] = {
      {"a socket at the journal's name",
       [](const std::string& folder) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         struct sockaddr_un address {};
         address.sun_family = AF_UNIX;
         const std::string name = folder + "/velmor.ini.journal";
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
         return fd >= 0 &&
                bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
       }},
      {"a file of mode 000 at the journal's name",
       [](const std::string& folder) {
         const int fd = open((folder + "/velmor.ini.journal").c_str(), O_CREAT | O_WRONLY, 0);
         return fd >= 0 && close(fd) == 0;
       }},
      {"a folder at the journal's name",
       [](const std::string& folder) {
         return mkdir((folder + "/velmor.ini.journal").c_str(), 0777) == 0;
       }},
      {"a folder at the old temporary name",
       [](const std::string& folder) {
         return mkdir((folder + "/velmor.ini.tmp").c_str(), 0777) == 0;
       }},
      {"a file at the old temporary name",
       [](const std::string& folder) {
         const int fd = open((folder + "/velmor.ini.tmp").c_str(), O_CREAT | O_WRONLY, 0600);
         return fd >= 0 && close(fd) == 0;
       }},
      {"a folder at the lock file's name",
       [](const std::string& folder) {
         return mkdir((folder + "/velmor.ini.lock").c_str(), 0777) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeFolder(01777);
    ASSERT_EQ(chown(folder_.c_str(), 0, 0), 0);
    makeFile("[E]\nk=1\n", gOwner.uid, gShared, 0664);
    ASSERT_TRUE(Succeeded(RunAs(gStranger, [&] { return c.make(folder_); })));
    const Attributes before = attributes();
    ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"o", u"1"); })));
    ASSERT_TRUE(Succeeded(RunAs(gMember, [&] { return write(u"m", u"2"); })));
    ASSERT_TRUE(write(u"r", u"3"));
    ASSERT_TRUE(Succeeded(RunAs(gMember, [&] { return write(u"m", u"4"); })));
    EXPECT_EQ(content(), "[E]\nk=1\no=1\nm=4\nr=3\n");
    EXPECT_EQ(attributes(), before);
  }
}

// A file that anyone may write, in a folder that only root may write: other users write it in
// place, and nothing is made beside it.
TEST_F(IniOwnershipTest, WritableFileInAFolderThatIsNotWritable) {
  for (const bool withLockFile : {false, true}) {
    SCOPED_TRACE(withLockFile ? "a lock file there" : "no lock file");
    makeFolder(0755);
    makeFile("[E]\nk=1\n", gOwner.uid, gOwner.gid, 0666);
    if (withLockFile) {
      ASSERT_TRUE(write(u"k", u"1"));
    }
    const Attributes before = attributes();
    const ino_t node = inode();
    const std::vector<std::string> names = entries();
    ASSERT_TRUE(Succeeded(RunAs(gStranger, [&] { return write(u"s", u"1"); })));
    ASSERT_TRUE(Succeeded(RunAs(gMember, [&] { return write(u"m", u"2"); })));
    ASSERT_TRUE(Succeeded(RunAs(gOwner, [&] { return write(u"o", u"3"); })));
    EXPECT_EQ(content(), "[E]\nk=1\ns=1\nm=2\no=3\n");
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(inode(), node);
    EXPECT_EQ(entries(), names);
  }
}

}  // namespace
}  // namespace korvelan::platform
