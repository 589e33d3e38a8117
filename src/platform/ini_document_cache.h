// The process-wide cache of parsed INI files, by path, and what a stat tells of a file's
// content, by which every read revalidates its entry.
#ifndef KORVELAN_PLATFORM_INI_DOCUMENT_CACHE_H_
#define KORVELAN_PLATFORM_INI_DOCUMENT_CACHE_H_

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/ini_document.h"

namespace korvelan::platform {

// A file content is trusted on a matching stat only when it was read at least this long after
// the file's last change (modification or status change). Within one tick of the coarse
// file-system clock a rewrite can give a file of the same size and time stamp, and even the same
// inode (freed by the rename of the previous rewrite); such a "racy" entry is re-read and
// compared on each use instead.
inline constexpr int64_t kSettleNanoseconds = 100'000'000;

// The time of day, in nanoseconds since 1970, as file time stamps give it.
int64_t NowNanoseconds();

// What a stat tells of a file's content. The change time is in it because callers cannot set it
// back: an edit in place that keeps the size and restores the modification time (cp -p, tar,
// touch -r, an editor) still moves it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970
  int64_t changed = 0;

  explicit FileId(const struct stat& st)
      : device(st.st_dev),
        inode(st.st_ino),
        size(st.st_size),
        modified(Nanoseconds(st.st_mtim)),
        changed(Nanoseconds(st.st_ctim)) {}
  bool operator==(const FileId&) const = default;
  int64_t LastChange() const { return std::max(modified, changed); }
};

struct CacheEntry {
  FileId id;
  std::shared_ptr<const IniDocument> document;
  bool settled;  // read at least kSettleNanoseconds after the file's last change
};

// Parsed files by path, at most kMaxCachedFiles of them. Made once and never destroyed, so that
// a call during the process's exit still finds it. Its functions may run on any thread.
class DocumentCache {
 public:
  static constexpr size_t kMaxCachedFiles = 256;

  static DocumentCache& Instance();

  // The cached document when it is known to match `id`; else the candidate to compare with a
  // fresh read (or null).
  std::shared_ptr<const IniDocument> Lookup(const std::string& path, const FileId& id,
                                            bool& settled);
  void Store(const std::string& path, CacheEntry entry);
  void Forget(const std::string& path);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, CacheEntry> entries_;
};

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_INI_DOCUMENT_CACHE_H_
