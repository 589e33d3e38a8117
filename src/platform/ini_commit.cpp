#include "platform/ini_commit.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "platform/file_owner.h"
#include "platform/uuid.h"

namespace korvelan::platform {

namespace {

std::atomic<void (*)(InPlaceStep)> gStepHook{nullptr};

constexpr char kJournalMagic[] = "korvelan-ini-journal 1";
// Room for the journal's header line: the magic and four numbers.
constexpr size_t kJournalHeaderMax = 160;
constexpr char kCopyInfix[] = ".tmp-";
constexpr size_t kCopySuffixLength = 6;

std::string JournalPath(const std::string& path) { return path + ".journal"; }

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int64_t MonotonicNanoseconds() { return ClockNanoseconds(CLOCK_MONOTONIC); }

bool Status(int fd, struct stat& st) { return ::fstat(fd, &st) == 0; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An existing lock file is opened with O_NOFOLLOW, a missing one created with O_EXCL, which
// never follows a link either; one that another process makes in between is opened on the next
// round. flock needs no write access, so another user's lock file serves as well. `noRoom`:
// there is none and the folder takes no new file.
int OpenLockFile(const std::string& name, bool& noRoom) {
  for (int round = 0; round < 4; ++round) {
    int fd = ::open(name.c_str(), O_RDONLY | kIniOpenFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | kIniOpenFlags, 0644);
    // Whoever may read the file may open the lock file, whatever the umask of its maker.
    if (fd >= 0) (void)::fchmod(fd, 0644);
    if (fd >= 0) return fd;
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      noRoom = true;
      return -1;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// What shows that a write completed: the file's inode, size or modification time changed. Not
// its change time, which a user who may only read the file can move (a hard link made and
// removed).
struct Progress {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  bool operator==(const Progress& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

Progress ProgressOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Takes the exclusive flock on `fd`, trying again after short pauses, and gives up once
// `deadline` passes with no write to the file at `path` completed meanwhile: a holder that lets
// nothing happen in that time fails the write, writers that take turns do not.
bool LockBy(int fd, const std::string& path, int64_t& deadline) {
  long pause = 100'000;
  Progress seen = ProgressOf(path);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    const int64_t now = MonotonicNanoseconds();
    if (const Progress current = ProgressOf(path); !(current == seen)) {
      seen = current;
      deadline = now + int64_t{kLockWaitMilliseconds} * 1'000'000;
    } else if (now >= deadline) {
      return false;
    }
    const struct timespec wait = {0, pause};
    ::nanosleep(&wait, nullptr);
    pause = std::min(pause * 2, 1'000'000L);
  }
}

void SyncFolderOf(const std::string& path) {
  UniqueFd dir(::open(IniFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Ok()) (void)::fsync(dir.Get());
}

// Makes `bytes` the content of the file open at `fd`, from its start, and syncs it.
bool CopyIn(int fd, const std::string& bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, bytes.data(), bytes.size())) return false;
  ReachStep(InPlaceStep::kCopiedIn);
  return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

// What a journal holds: the file it completes, the content it was made from and the content it
// writes.
struct Journal {
  uintmax_t device = 0;
  uintmax_t inode = 0;
  std::string old;
  std::string bytes;
};

std::string JournalText(const struct stat& st, const std::string& old, const std::string& bytes) {
  char header[kJournalHeaderMax];
  std::snprintf(header, sizeof header, "%s %ju %ju %zu %zu\n", kJournalMagic,
                static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino), old.size(),
                bytes.size());
  return header + old + bytes;
}

std::optional<Journal> ParseJournal(const std::string& text) {
  const size_t end = text.find('\n');
  constexpr size_t kMagicLength = sizeof kJournalMagic - 1;
  if (end == std::string::npos || end >= kJournalHeaderMax ||
      text.compare(0, kMagicLength, kJournalMagic) != 0) {
    return std::nullopt;
  }
  const std::string header = text.substr(kMagicLength, end - kMagicLength);
  Journal journal;
  size_t oldSize = 0, size = 0;
  int used = -1;
  if (std::sscanf(header.c_str(), " %ju %ju %zu %zu%n", &journal.device, &journal.inode, &oldSize,
                  &size, &used) != 4 ||
      used != static_cast<int>(header.size()) || text.size() - end - 1 != oldSize + size) {
    return std::nullopt;
  }
  journal.old = text.substr(end + 1, oldSize);
  journal.bytes = text.substr(end + 1 + oldSize);
  return journal;
}

// Whether `file` is a state that copying `bytes` over `old` can leave, even when cut short or
// written back only in part by a power cut: each byte is the new or the old byte at its place,
// and the length is the new one, or between the old one and the longer of the two.
bool IsMix(const std::string& file, const std::string& old, const std::string& bytes) {
  const size_t longest = std::max(old.size(), bytes.size());
  if (file.size() != bytes.size() && (file.size() < old.size() || file.size() > longest)) {
    return false;
  }
  for (size_t i = 0; i < file.size(); ++i) {
    if (!(i < bytes.size() && file[i] == bytes[i]) && !(i < old.size() && file[i] == old[i])) {
      return false;
    }
  }
  return true;
}

// The journal open at `journal` when it counts for the file open at `fd` (status `st`, content
// `bytes`): a regular file with one name, made for this inode from content of which `bytes` is a
// state that its copy-in can leave, by a user who may write the file now.
std::optional<Journal> Counting(int journal, int fd, const struct stat& st,
                                const std::string& bytes) {
  struct stat js;
  std::string text;
  if (!Status(journal, js) || !S_ISREG(js.st_mode) || js.st_nlink != 1 ||
      !ReadToString(journal, static_cast<size_t>(js.st_size), text)) {
    return std::nullopt;
  }
  std::optional<Journal> parsed = ParseJournal(text);
  if (!parsed || parsed->device != static_cast<uintmax_t>(st.st_dev) ||
      parsed->inode != static_cast<uintmax_t>(st.st_ino) ||
      !IsMix(bytes, parsed->old, parsed->bytes) || !HasWriteBit(st.st_mode)) {
    return std::nullopt;
  }
  const std::optional<std::string> acl = ReadAccessAcl(fd);
  if (!acl || !UserMay(js.st_uid, st, *acl, kMayWrite)) return std::nullopt;
  return parsed;
}

// Removes the journal, or where its folder's sticky bit forbids that, empties it (an empty
// journal counts for nothing): it carries the file's mode, group and ACL, so whoever may write
// the file may write it. `journal`, when open, is the one that was read.
void Discard(const std::string& name, int journal) {
  if (::unlink(name.c_str()) == 0 || errno == ENOENT || journal < 0) return;
  UniqueFd writable(::open(name.c_str(), O_WRONLY | kIniOpenFlags));
  struct stat now, read;
  if (writable.Ok() && Status(writable.Get(), now) && Status(journal, read) &&
      SameFile(now, read) && S_ISREG(now.st_mode)) {
    (void)::ftruncate(writable.Get(), 0);
  }
}

// Removes the copies that killed writers left; under the write locks no other copy is made.
void RemoveLeftCopies(const std::string& path) {
  const std::string prefix = BaseNameOf(path) + kCopyInfix;
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(IniFolderOf(path).c_str()));
  if (!dir) return;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name.size() == prefix.size() + kCopySuffixLength &&
        name.substr(0, prefix.size()) == prefix) {
      (void)::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
  }
}

// A new file of this writer's beside `path`, named "<file>.tmp-" and six random characters, in
// `name`; -1 when the folder takes no new file.
int MakeCopy(const std::string& path, bool existed, std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned char random[kCopySuffixLength];
    if (!FillRandom(random, sizeof random, true)) return -1;
    name = path + kCopyInfix;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          existed ? 0600 : 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes `text` to the copy, syncs and closes it.
bool Fill(UniqueFd& copy, const std::string& text) {
  const bool ok = WriteAll(copy.Get(), text.data(), text.size()) && ::fsync(copy.Get()) == 0;
  return copy.Close() && ok;
}

// Puts the complete copy `name` over `path` and syncs the folder, so that the rename outlives a
// power cut.
bool Replace(const std::string& path, UniqueFd& copy, const std::string& name,
             const std::string& bytes) {
  if (!Fill(copy, bytes) || ::rename(name.c_str(), path.c_str()) != 0) {
    ::unlink(name.c_str());
    return false;
  }
  SyncFolderOf(path);
  ReachStep(InPlaceStep::kReplaced);
  return true;
}

// Whether a journal of this writer's, with the file's group, mode and ACL, is one that the
// file's owner may read, and clear after a killed write: the owner is judged on it as any other
// user, and in a sticky folder that is not the owner's, only the journal's owner may remove it.
bool OwnerCanUseJournal(const std::string& path, const struct stat& st, const std::string& acl) {
  const uid_t writer = ::geteuid();
  if (st.st_uid == 0 || st.st_uid == writer) return true;
  struct stat journal = st;
  journal.st_uid = writer;
  int need = kMayRead;
  struct stat folder;
  if (::stat(IniFolderOf(path).c_str(), &folder) != 0 ||
      ((folder.st_mode & S_ISVTX) != 0 && folder.st_uid != st.st_uid)) {
    need |= kMayWrite;
  }
  return UserMay(st.st_uid, journal, acl, need);
}

// Turns the synced copy `name` into the journal and copies `bytes` into the file open at `fd`.
// Where the copy cannot become the journal, the file is written in place without it.
bool WriteWithJournal(const std::string& path, int fd, const std::string& name,
                      const std::string& bytes) {
  ReachStep(InPlaceStep::kCopyWritten);
  const std::string journal = JournalPath(path);
  // The file's change time moves before the journal counts, so that a reader holding the old
  // content in its cache reads anew.
  if (::futimens(fd, nullptr) != 0 || ::rename(name.c_str(), journal.c_str()) != 0) {
    ::unlink(name.c_str());
    return CopyIn(fd, bytes);
  }
  // The write is made now: readers take the journal, and should the copy below fail or be cut
  // short, the next writer completes it. The folder is synced so that no power cut can leave
  // a half-copied file without its journal.
  SyncFolderOf(path);
  ReachStep(InPlaceStep::kCommitted);
  if (CopyIn(fd, bytes)) {
    ReachStep(InPlaceStep::kSynced);
    Discard(journal, -1);
  }
  return true;
}

}  // namespace

std::string IniFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

IniWriteLock::IniWriteLock(const std::string& path)
    : path_(path),
      deadline_(MonotonicNanoseconds() + int64_t{kLockWaitMilliseconds} * 1'000'000),
      fd_(OpenLockFile(path + ".lock", noRoom_)) {
  if (!fd_.Ok()) {
    // A folder that takes no new file: only writers in place can write there, and the lock on
    // the file keeps them apart.
    locked_ = noRoom_;
    return;
  }
  struct stat st;
  if (!Status(fd_.Get(), st) || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
  locked_ = LockBy(fd_.Get(), path_, deadline_);
}

bool IniWriteLock::LockFile(int fd) { return LockBy(fd, path_, deadline_); }

bool TryReadLock(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool RollForward(const std::string& path, int fd, struct stat& st, std::string& bytes) {
  const std::string name = JournalPath(path);
  UniqueFd journal(::open(name.c_str(), O_RDONLY | kIniOpenFlags));
  if (!journal.Ok()) {
    // A link, a socket, one this writer may not read: no journal of this file's writers.
    if (errno != ENOENT) Discard(name, -1);
    return true;
  }
  std::optional<Journal> counting = Counting(journal.Get(), fd, st, bytes);
  if (counting && counting->bytes != bytes) {
    if (!CopyIn(fd, counting->bytes) || !Status(fd, st)) return false;
    bytes = std::move(counting->bytes);
  }
  Discard(name, journal.Get());
  return true;
}

std::optional<std::string> JournalContent(const std::string& path, int fd, const struct stat& st,
                                          const std::string& bytes) {
  UniqueFd journal(::open(JournalPath(path).c_str(), O_RDONLY | kIniOpenFlags));
  if (!journal.Ok()) return std::nullopt;
  std::optional<Journal> counting = Counting(journal.Get(), fd, st, bytes);
  if (!counting || counting->bytes == bytes) return std::nullopt;
  return std::move(counting->bytes);
}

bool CommitContent(const std::string& path, UniqueFd& file, const struct stat& st,
                   const std::string& old, const std::string& bytes, bool mayReplace) {
  const int fd = file.Get();
  const bool existed = fd >= 0;
  const std::optional<std::string> acl = existed ? ReadAccessAcl(fd) : std::string();
  if (!acl) return false;
  RemoveLeftCopies(path);
  std::string name;
  UniqueFd copy(MakeCopy(path, existed, name));
  if (!existed) return copy.Ok() && Replace(path, copy, name, bytes);
  if (copy.Ok()) {
    const Given given = GiveOwnership(copy.Get(), st, *acl);
    if (mayReplace && given == Given::kAll) return Replace(path, copy, name, bytes);
    // A copy that carries the file's group, mode and ACL is readable by those who may read the
    // file; no other copy is made.
    if (given != Given::kLess && OwnerCanUseJournal(path, st, *acl)) {
      if (Fill(copy, JournalText(st, old, bytes))) return WriteWithJournal(path, fd, name, bytes);
    }
    ::unlink(name.c_str());
  }
  return CopyIn(fd, bytes);
}

void SetInPlaceStepHookForTesting(void (*hook)(InPlaceStep)) {
  gStepHook.store(hook, std::memory_order_release);
}

void ReachStep(InPlaceStep step) {
  if (auto hook = gStepHook.load(std::memory_order_acquire)) hook(step);
}

}  // namespace korvelan::platform
