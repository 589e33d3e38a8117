// Putting an INI file's new content in place so that no reader and no killed writer ever sees
// a torn file, and so that the file stays whose it was.
//
// Each read-modify-write holds an exclusive flock on "<file>.lock"; a read that must read the
// file anew holds a shared one. The lock file is never created or opened through a link.
//
// The new content goes, complete and synced, to "<file>.tmp" beside the file, with the file's
// owner, group, permission bits and ACL, and replaces the file by rename. A writer that cannot
// give the copy the file's owner or group (a user other than root writing another user's
// file) writes in place instead: the copy becomes "<file>.journal", is copied into the file,
// and is removed once the file is synced. A journal that a killed writer left is copied in by
// the next writer before anything else ("rolled forward"), and a read that finds one takes its
// content, since the file may be half copied. A journal counts only when its author may write
// the file, so that whoever can add files to a shared folder cannot plant one.
//
// Hard links: an in-place write changes the file that every link names; a replacement by
// rename gives only this path the new content, the other links keep the old file.
#ifndef KORVELAN_PLATFORM_INI_COMMIT_H_
#define KORVELAN_PLATFORM_INI_COMMIT_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace korvelan::platform {

// How an INI file and the files beside it are opened: never through a link (a caller opens the
// path that a link names), never waiting on a FIFO or a device; a caller checks the file type.
inline constexpr int kIniOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A flock on "<path>.lock", held for the object's life. An exclusive lock creates a missing
// lock file; a shared one never creates it (a read makes no file) and is not taken then.
class IniLock {
 public:
  enum class Kind { kShared, kExclusive };
  IniLock(const std::string& path, Kind kind);
  // False when the lock file is a link or not a regular file, or cannot be opened or locked.
  bool Locked() const { return locked_; }

 private:
  UniqueFd fd_;
  bool locked_ = false;
};

// Under the exclusive lock: completes the in-place write that a killed writer left (a journal
// of its author's is copied in and removed; a journal whose author may not write the file is
// removed where it can be, and ignored). False when one is there that cannot be completed:
// no write may then go ahead.
bool RollForward(const std::string& path);

// Under the shared lock: the content of the journal beside `path` when one counts, for the
// file open at `fd` with status `st`; the file itself may be half copied then.
std::optional<std::string> JournalContent(const std::string& path, int fd, const struct stat& st);

// Under the exclusive lock: makes `bytes` the content of the file at `path`. `file` is that
// file open for reading and writing, with status `st`, or not open when there is no file yet;
// it may be closed on the way.
bool CommitContent(const std::string& path, UniqueFd& file, const struct stat& st,
                   const std::string& bytes);

// The steps of an in-place write after which a writer may be killed, for tests:
//  - kCopyWritten: the complete copy is synced, not yet a journal;
//  - kCommitted:   it is the journal, the file untouched;
//  - kCopiedIn:    the journal's bytes are in the file, the file not yet cut to their length
//                  (also when a roll-forward copies a journal in);
//  - kSynced:      the file is complete and synced, the journal still there.
enum class InPlaceStep { kCopyWritten, kCommitted, kCopiedIn, kSynced };
// Calls `hook` at each of those steps, in every thread of the process; null for none.
void SetInPlaceStepHookForTesting(void (*hook)(InPlaceStep));

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_INI_COMMIT_H_
