#include "platform/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/folders.h"
#include "platform/ini_document.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace korvelan::platform {

namespace {

// A file content is trusted on a matching stat only when it was read at least this long after
// the file's modification time. Within one tick of the coarse file-system clock a rewrite can
// give a file of the same size and time stamp, and even the same inode (freed by the rename of
// the previous rewrite); such a "racy" entry is re-read and compared on each use instead.
constexpr int64_t kSettleNanoseconds = 100'000'000;
constexpr size_t kMaxCachedFiles = 256;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds since 1970

  explicit FileId(const struct stat& st)
      : device(st.st_dev),
        inode(st.st_ino),
        size(st.st_size),
        modified(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec) {}
  bool operator==(const FileId&) const = default;
};

int64_t Now() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct CacheEntry {
  FileId id;
  std::shared_ptr<const IniDocument> document;
  bool settled;
};

// Parsed files by path. Made once and never destroyed, so that a call during the process's
// exit still finds it.
class DocumentCache {
 public:
  static DocumentCache& instance() {
    static DocumentCache* cache = new DocumentCache;
    return *cache;
  }

  // The cached document when it is known to match `id`; else the candidate to compare with a
  // fresh read (or null).
  std::shared_ptr<const IniDocument> lookup(const std::string& path, const FileId& id,
                                            bool& settled) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.id == id)) return nullptr;
    settled = it->second.settled;
    return it->second.document;
  }

  void store(const std::string& path, CacheEntry entry) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxCachedFiles && entries_.find(path) == entries_.end()) {
      entries_.clear();
    }
    entries_.insert_or_assign(path, std::move(entry));
  }

  void forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    entries_.erase(path);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, CacheEntry> entries_;
};

const std::shared_ptr<const IniDocument>& EmptyDocument() {
  static const auto* empty =
      new std::shared_ptr<const IniDocument>(std::make_shared<const IniDocument>());
  return *empty;
}

bool ReadAll(int fd, size_t sizeHint, std::string& out) {
  out.clear();
  out.reserve(sizeHint + 1);
  return ReadChunks(fd, [&out](const char* data, size_t size) {
    out.append(data, size);
    return true;
  });
}

// The current content of the file; an empty document when it is missing, unreadable or not a
// regular file.
std::shared_ptr<const IniDocument> Load(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    DocumentCache::instance().forget(path);
    return EmptyDocument();
  }
  bool settled = false;
  std::shared_ptr<const IniDocument> cached =
      DocumentCache::instance().lookup(path, FileId(st), settled);
  if (cached && settled) return cached;

  const int64_t start = Now();  // before the content is read
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return EmptyDocument();
  std::string bytes;
  if (!ReadAll(fd.get(), static_cast<size_t>(st.st_size), bytes)) return EmptyDocument();
  const FileId id(st);
  if (!cached || cached->bytes() != bytes) {
    cached = std::make_shared<const IniDocument>(std::move(bytes));
  }
  DocumentCache::instance().store(path, {id, cached, start - id.modified >= kSettleNanoseconds});
  return cached;
}

// An exclusive flock on "<path>.lock", held for the object's life.
class WriteLock {
 public:
  explicit WriteLock(const std::string& path) : fd_(Open(path + ".lock")) {
    if (!fd_.ok()) return;
    int rc;
    do {
      rc = ::flock(fd_.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    locked_ = rc == 0;
  }
  // Closing the descriptor releases the lock.
  bool locked() const { return locked_; }

 private:
  static int Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0 ? fd : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }

  UniqueFd fd_;
  bool locked_ = false;
};

// Replaces the file at `path` by `bytes` through "<path>.tmp", keeping the old file's
// permission bits and owner. REQUIRES: the file's write lock is held, so the temporary name is
// this writer's alone; one that a killed writer left behind is removed first.
bool Replace(const std::string& path, const std::string& bytes) {
  struct stat old;
  const bool existed = ::stat(path.c_str(), &old) == 0;
  // A file that this process may not write is not replaced, though its folder would allow it.
  if (existed && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const std::string temp = path + ".tmp";
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
  const int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  UniqueFd fd(raw);
  if (!fd.ok()) return false;
  bool ok = true;
  if (existed) {
    ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      (void)!::fchown(fd.get(), old.st_uid, old.st_gid);  // only possible for root; best effort
    }
  }
  ok = ok && WriteAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// A symbolic link is written through: the file it names is replaced, not the link.
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : path;
}

bool HasFolder(std::u16string_view file) {
  return file.find_first_of(u"/\\") != std::u16string_view::npos;
}

// The path of the file on disk, in UTF-8.
std::string NarrowPath(std::u16string_view file) {
  return Utf16ToUtf8(HasFolder(file) ? file : std::u16string_view(IniFilePath(file)));
}

// Read-modify-write under the file's lock. `edit` gives the new content, or nothing when there
// is nothing to write; the result is then `unchanged`.
template <class Edit>
bool Modify(std::u16string_view file, bool unchanged, Edit edit) {
  const std::string path = WriteTarget(NarrowPath(file));
  // An edit that has nothing to do (a deletion that finds nothing, a text that cannot be
  // written) neither takes the lock nor creates anything.
  if (!edit(*Load(path))) return unchanged;
  WriteLock lock(path);
  if (!lock.locked()) return false;
  const std::shared_ptr<const IniDocument> current = Load(path);
  std::optional<std::string> bytes = edit(*current);
  if (!bytes) return unchanged;
  if (!Replace(path, *bytes)) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    DocumentCache::instance().store(
        path, {FileId(st), std::make_shared<const IniDocument>(std::move(*bytes)), false});
  } else {
    DocumentCache::instance().forget(path);
  }
  return true;
}

std::shared_ptr<const IniDocument> LoadFile(std::u16string_view file) {
  return Load(NarrowPath(file));
}

// The names that a Windows list buffer of `limit` characters holds whole.
std::vector<std::u16string> Fit(std::vector<std::u16string> names, uint32_t limit) {
  size_t total = 0;
  for (const auto& name : names) total += name.size() + 1;
  if (total + 1 <= limit) return names;
  size_t used = 0, kept = 0;
  while (kept < names.size() && used + names[kept].size() + 1 + 2 <= limit) {
    used += names[kept++].size() + 1;
  }
  names.resize(kept);
  return names;
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

std::u16string IniFilePath(std::u16string_view file) {
  if (HasFolder(file)) return std::u16string(file);
  std::u16string path = WindowsDirectory();
  path += u'/';
  path += file;
  return path;
}

std::optional<std::u16string> IniGetValue(std::u16string_view file, std::u16string_view section,
                                          std::u16string_view key) {
  const auto document = LoadFile(file);
  const std::u16string* value = document->find(section, key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

uint32_t IniGetString(std::u16string_view file, std::u16string_view section,
                      std::u16string_view key, std::u16string_view def, char16_t* buffer,
                      uint32_t size) {
  const auto document = LoadFile(file);
  std::u16string_view text;
  if (const std::u16string* value = document->find(section, key)) {
    text = *value;
  } else {
    text = def;
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  }
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(text.size(), size - 1);
  std::copy_n(text.data(), count, buffer);
  buffer[count] = u'\0';
  return static_cast<uint32_t>(count);
}

int32_t IniGetInt(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                  int32_t def) {
  const auto document = LoadFile(file);
  const std::u16string* value = document->find(section, key);
  if (value == nullptr || value->empty()) return def;
  size_t i = 0;
  while (i < value->size() && IsBlank((*value)[i])) ++i;
  bool negative = false;
  if (i < value->size() && ((*value)[i] == u'-' || (*value)[i] == u'+')) {
    negative = (*value)[i++] == u'-';
  }
  uint32_t number = 0;
  for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i) {
    number = number * 10 + static_cast<uint32_t>((*value)[i] - u'0');
  }
  if (negative) number = 0U - number;
  return static_cast<int32_t>(number);
}

std::vector<std::u16string> IniSectionNames(std::u16string_view file, uint32_t limit) {
  return Fit(LoadFile(file)->sectionNames(), limit);
}

std::vector<std::u16string> IniKeyNames(std::u16string_view file, std::u16string_view section,
                                        uint32_t limit) {
  return Fit(LoadFile(file)->keyNames(section), limit);
}

bool IniWriteString(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                    std::u16string_view value) {
  return Modify(file, false, [&](const IniDocument& document) {
    return document.withValue(section, key, value);
  });
}

bool IniDeleteKey(std::u16string_view file, std::u16string_view section, std::u16string_view key) {
  return Modify(file, true,
                [&](const IniDocument& document) { return document.withoutKey(section, key); });
}

bool IniDeleteSection(std::u16string_view file, std::u16string_view section) {
  return Modify(file, true,
                [&](const IniDocument& document) { return document.withoutSection(section); });
}

}  // namespace korvelan::platform
