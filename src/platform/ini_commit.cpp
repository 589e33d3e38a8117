#include "platform/ini_commit.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>

#include "platform/file_owner.h"

namespace korvelan::platform {

namespace {

std::atomic<void (*)(InPlaceStep)> gStepHook{nullptr};

void Step(InPlaceStep step) {
  if (auto hook = gStepHook.load(std::memory_order_acquire)) hook(step);
}

std::string JournalPath(const std::string& path) { return path + ".journal"; }

bool RegularStatus(int fd, struct stat& st) { return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode); }

// An existing lock file is opened with O_NOFOLLOW, a missing one created with O_EXCL, which
// never follows a link either; one that another process makes in between is opened on the next
// round. flock needs no write access, so another user's lock file serves as well.
int OpenLockFile(const std::string& name, bool create) {
  for (int round = 0; round < 4; ++round) {
    int fd = ::open(name.c_str(), O_RDONLY | kIniOpenFlags);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
    fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | kIniOpenFlags, 0644);
    // Every reader of the file takes the shared lock, so each must be able to open the lock
    // file, whatever the umask of its maker.
    if (fd >= 0) (void)::fchmod(fd, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A journal counts when it is a regular file with no other name and its author may write the
// file; `js` receives its status.
bool Counts(int journal, const struct stat& file, const std::string& acl, struct stat& js) {
  return RegularStatus(journal, js) && js.st_nlink == 1 && AuthorMayWrite(js, file, acl);
}

// Makes `bytes` the content of the file open at `fd`, from its start, and syncs it.
bool CopyIn(int fd, const std::string& bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, bytes.data(), bytes.size())) return false;
  Step(InPlaceStep::kCopiedIn);
  return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Ok()) (void)::fsync(dir.Get());
}

// Turns the synced copy `temp` into the journal and copies it into the file open at `fd`.
bool WriteInPlace(const std::string& path, int fd, const std::string& temp,
                  const std::string& bytes) {
  Step(InPlaceStep::kCopyWritten);
  const std::string journal = JournalPath(path);
  // The file's change time moves before the journal counts, so that a reader holding the old
  // content in its cache reads anew, and so waits for this lock.
  if (::futimens(fd, nullptr) != 0 || ::rename(temp.c_str(), journal.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // The write is made now: readers take the journal, and should the copy below fail or be cut
  // short, the next writer completes it. The folder is synced so that no power cut can leave
  // a half-copied file without its journal; a folder that cannot be opened for that leaves only
  // the protection against a killed writer.
  SyncFolderOf(path);
  Step(InPlaceStep::kCommitted);
  if (CopyIn(fd, bytes)) {
    Step(InPlaceStep::kSynced);
    ::unlink(journal.c_str());
  }
  return true;
}

}  // namespace

IniLock::IniLock(const std::string& path, Kind kind)
    : fd_(OpenLockFile(path + ".lock", kind == Kind::kExclusive)) {
  struct stat st;
  if (!fd_.Ok() || !RegularStatus(fd_.Get(), st)) return;
  int rc;
  do {
    rc = ::flock(fd_.Get(), kind == Kind::kExclusive ? LOCK_EX : LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  locked_ = rc == 0;
}

bool RollForward(const std::string& path) {
  const std::string journal = JournalPath(path);
  UniqueFd copy(::open(journal.c_str(), O_RDONLY | kIniOpenFlags));
  if (!copy.Ok()) {
    const int error = errno;
    if (error == ELOOP) ::unlink(journal.c_str());  // a link is no journal
    return error == ENOENT || error == ELOOP;
  }
  UniqueFd file(::open(path.c_str(), O_RDWR | kIniOpenFlags));
  if (!file.Ok()) {
    if (errno != ENOENT) return false;
    ::unlink(journal.c_str());  // the file is gone since: nothing to complete
    return true;
  }
  struct stat st, js;
  if (!RegularStatus(file.Get(), st) || !HasWriteBit(st.st_mode)) return false;
  const std::optional<std::string> acl = ReadAccessAcl(file.Get());
  if (!acl) return false;
  if (!Counts(copy.Get(), st, *acl, js)) {
    ::unlink(journal.c_str());
    return true;
  }
  std::string bytes;
  if (!ReadToString(copy.Get(), static_cast<size_t>(js.st_size), bytes) ||
      !CopyIn(file.Get(), bytes)) {
    return false;
  }
  ::unlink(journal.c_str());  // should this fail, the next writer copies the same bytes again
  return true;
}

std::optional<std::string> JournalContent(const std::string& path, int fd, const struct stat& st) {
  UniqueFd copy(::open(JournalPath(path).c_str(), O_RDONLY | kIniOpenFlags));
  if (!copy.Ok()) return std::nullopt;
  const std::optional<std::string> acl = ReadAccessAcl(fd);
  struct stat js;
  std::string bytes;
  if (!acl || !Counts(copy.Get(), st, *acl, js) ||
      !ReadToString(copy.Get(), static_cast<size_t>(js.st_size), bytes)) {
    return std::nullopt;
  }
  return bytes;
}

bool CommitContent(const std::string& path, UniqueFd& file, const struct stat& st,
                   const std::string& bytes) {
  const int fd = file.Get();
  const bool existed = fd >= 0;
  const std::optional<std::string> acl = existed ? ReadAccessAcl(fd) : std::string();
  if (!acl) return false;
  const std::string temp = path + ".tmp";
  // The write lock makes the name this writer's; a killed writer may have left a copy there.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
  UniqueFd copy(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       existed ? 0600 : 0666));
  if (!copy.Ok()) return false;
  const bool owned = !existed || GiveOwnership(copy.Get(), st, *acl);
  // A journal has to show that its author may write the file, or no one would take it.
  struct stat cs;
  bool ok = owned || (::fstat(copy.Get(), &cs) == 0 && AuthorMayWrite(cs, st, *acl)) ||
            GiveWritingGroup(copy.Get(), st, *acl);
  ok = ok && WriteAll(copy.Get(), bytes.data(), bytes.size()) && ::fsync(copy.Get()) == 0;
  ok = copy.Close() && ok;
  if (ok && !owned) return WriteInPlace(path, fd, temp, bytes);
  // Closed first, the replaced file is freed by the rename at once rather than kept as an
  // orphan until the close.
  if (existed) (void)file.Close();
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void SetInPlaceStepHookForTesting(void (*hook)(InPlaceStep)) {
  gStepHook.store(hook, std::memory_order_release);
}

}  // namespace korvelan::platform
