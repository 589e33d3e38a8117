// Putting an INI file's new content in place so that no reader and no killed writer ever sees
// a torn file, the file stays whose it was, and no other user of a shared folder can plant,
// hang, leak or undo a write.
//
// Locks: a write holds an exclusive flock on "<file>.lock" (a folder there serves as well) and
// then on the file itself, each waited for at most kLockWaitMilliseconds in all; where the
// folder takes no new file and has no lock file, the lock on the file alone. A reader never
// waits: it tries a shared lock on the file, and retries a few times when a writer holds it.
// Whoever can only read a file can therefore make writes fail after the wait, never hang one.
//
// Three ways to write, chosen per writer:
//  - by rename: a writer that can give a copy the file's owner, group, mode and ACL (root, or
//    the owner as a member of the file's group) writes it to a temporary name of its own
//    ("<file>.tmp-XXXXXX"), syncs it, renames it over the file and syncs the folder;
//  - in place with a journal: a writer that can give the copy the file's group, permission bits
//    and ACL (the owner, or a member of the file's group), so that only those who may read the
//    file may read the copy, makes it "<file>.journal", syncs the folder, copies it into the
//    file and removes it. The journal names the file (device, inode), the content it was made
//    from and the content it writes;
//  - in place without a journal, under the locks: every other writer (through the other bits or
//    a named ACL entry), and any writer whose copy cannot be made or become the journal (a
//    folder it may not write, something else at the journal's name). Killed in the middle, such
//    a writer leaves the file torn.
//
// A journal counts only while its owner may write the file, judged from the group database,
// and only while the file is that inode with the old content or a mix of old and new that the
// interrupted copy-in can leave. Readers then take its new content, and the next writer copies
// it in ("rolls it forward") before anything else. Any other journal is stale: ignored, and
// removed where possible (else emptied, which makes it count for nothing).
//
// Each step of a write, what a reader sees after it, and what the next writer does should the
// writer be killed there (the step names are those of InPlaceStep below):
//
//   path / step                       | readers see             | the next writer
//   ----------------------------------+-------------------------+------------------------------
//   any: locks taken, file read       | old content             | waits for the locks, then
//                                     |                         | writes as usual
//   rename: copy made, not renamed    | old content             | removes the copy (outside a
//                                     |                         | sticky folder), then writes
//   rename: renamed (kReplaced after  | new content             | writes as usual
//     the folder sync)                |                         |
//   journal: copy synced, not yet the | old content             | removes the copy (outside a
//     journal (kCopyWritten)          |                         | sticky folder), then writes
//   journal: committed, file not yet  | new content, from the   | copies the journal in, clears
//     written (kCommitted)            | journal                 | it, then writes
//   journal: copying in, file torn    | new content, from the   | copies the journal in, clears
//     (kCopiedIn)                     | journal                 | it, then writes
//   journal: file synced, journal     | new content (the file;  | clears the journal, then
//     still there (kSynced)           | the journal is done)    | writes
//   in place, no journal: copying in  | a torn file, once its   | writes over it as it is
//     (kCopiedIn)                     | reader's retries end    |
//
// A roll-forward killed while it copies in leaves the state of kCopiedIn again. "Clears" is
// removes, or where the folder's sticky bit forbids that, empties. A journal that does not count
// (see above) is cleared and never copied in. A reader that holds the file open while a writer
// holds its lock tries again for a while, then reads it as it is; a reader that sees the file's
// status change during its read reads again.
//
// Hard links: an in-place write changes the file that every link names; a replacement by
// rename gives only this path the new content, the other links keep the old file.
#ifndef KORVELAN_PLATFORM_INI_COMMIT_H_
#define KORVELAN_PLATFORM_INI_COMMIT_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace korvelan::platform {

// How an INI file and the files beside it are opened: never through a link (a caller opens the
// path that a link names), never waiting on a FIFO or a device; a caller checks the file type.
inline constexpr int kIniOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The folder part of a path, with its trailing '/'; "./" for a bare name.
std::string IniFolderOf(const std::string& path);

// The longest a writer waits for the locks of one write, while no other write of the file
// completes, before it fails.
inline constexpr int kLockWaitMilliseconds = 3000;

// The exclusive locks of one write, held for the object's life.
class IniWriteLock {
 public:
  // Takes the lock file of `path`, creating a missing one.
  explicit IniWriteLock(const std::string& path);
  // False when the lock file is a link or neither a regular file nor a folder, cannot be
  // opened, or was not free within the wait.
  bool Locked() const { return locked_; }
  // Locks the open file too, within what is left of the wait.
  bool LockFile(int fd);

 private:
  std::string path_;
  int64_t deadline_;     // of the monotonic clock, in nanoseconds
  bool noRoom_ = false;  // no lock file, and the folder takes no new file
  UniqueFd fd_;
  bool locked_ = false;
};

// For a reader: a shared lock on the open file if no writer holds it, without waiting; it goes
// with the file's descriptor.
bool TryReadLock(int fd);

// Under the write locks, with the file open at `fd` (status `st`, content `bytes`): completes the
// in-place write that a killed writer left and clears any journal. `st` and `bytes` are then the
// file's. False only when the completion could not be written.
bool RollForward(const std::string& path, int fd, struct stat& st, std::string& bytes);

// For a reader of the file open at `fd` with status `st` and content `bytes`: the content of
// the journal beside `path` when one counts and the file does not hold it yet.
std::optional<std::string> JournalContent(const std::string& path, int fd, const struct stat& st,
                                          const std::string& bytes);

// Under the write locks: makes `bytes` the content of the file at `path`. `file` is that file
// open for reading and writing, with status `st` and content `old`, or not open when there is
// no file yet. `mayReplace` false keeps an existing file's inode (no rename).
bool CommitContent(const std::string& path, UniqueFd& file, const struct stat& st,
                   const std::string& old, const std::string& bytes, bool mayReplace);

// The steps of a write after which a writer may be killed or held, for tests:
//  - kCopyWritten: the complete copy is synced, not yet a journal;
//  - kCommitted:   it is the journal, the file untouched;
//  - kCopiedIn:    the new bytes are in the file, the file not yet cut to their length (also
//                  when a roll-forward copies a journal in, and in place without a journal);
//  - kSynced:      the file is complete and synced, the journal still there;
//  - kReplaced:    a copy has replaced the file by rename, and the folder is synced;
//  - kReadBytes:   a reader has read the file's bytes and not yet checked them.
enum class InPlaceStep { kCopyWritten, kCommitted, kCopiedIn, kSynced, kReplaced, kReadBytes };
// Calls `hook` at each of those steps, in every thread of the process; null for none.
void SetInPlaceStepHookForTesting(void (*hook)(InPlaceStep));
// Tells the hook that a step is reached.
void ReachStep(InPlaceStep step);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_INI_COMMIT_H_
