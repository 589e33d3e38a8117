#include "platform/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/decimal.h"
#include "platform/file_owner.h"
#include "platform/folders.h"
#include "platform/ini_commit.h"
#include "platform/ini_document.h"
#include "platform/ini_document_cache.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace korvelan::platform {

namespace {

const std::shared_ptr<const IniDocument>& EmptyDocument() {
  static const auto* empty =
      new std::shared_ptr<const IniDocument>(std::make_shared<const IniDocument>());
  return *empty;
}

// A missing file reads as empty and may be created; one that is not a regular file, or cannot
// be read, reads as empty and is never written.
enum class FileState { kMissing, kRead, kRefused };

struct Loaded {
  std::shared_ptr<const IniDocument> document;
  FileState state;
  mode_t mode = 0;  // of a file read
};

Loaded Missing() { return {EmptyDocument(), FileState::kMissing}; }
Loaded Refused() { return {EmptyDocument(), FileState::kRefused}; }

// What a path is when a stat of it, with result `rc` and status `st`, finds no regular file:
// missing (it may be created) or refused; nothing when it is a regular file.
std::optional<Loaded> NoRegularFile(int rc, const struct stat& st) {
  if (rc != 0) return errno == ENOENT || errno == ENOTDIR ? Missing() : Refused();
  if (!S_ISREG(st.st_mode)) return Refused();
  return std::nullopt;
}

// The document of `bytes`: `candidate` when it holds the same bytes, which spares the parse.
std::shared_ptr<const IniDocument> Parsed(std::shared_ptr<const IniDocument> candidate,
                                          std::string bytes) {
  if (candidate && candidate->Bytes() == bytes) return candidate;
  return std::make_shared<const IniDocument>(std::move(bytes));
}

// The file that `path` names: a symbolic link is followed to the file it names, a chain of them
// too; nothing for a link that names no file (dangling, looping). For a write, each link must
// belong to the writer, to root or to the owner of the folder that holds it: the rule that
// fs.protected_symlinks applies in sticky folders, here in every folder and whatever that
// setting is, so that no other user can lead a write to a file of his choosing.
std::optional<std::string> LinkTarget(const std::string& path, bool forWrite) {
  constexpr int kMaxLinks = 40;
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (hop == 0) return at;  // a missing file, which a write may create
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return at;
    const std::string folder = IniFolderOf(at);
    if (forWrite && st.st_uid != ::geteuid() && st.st_uid != 0) {
      struct stat holder;
      if (::stat(folder.c_str(), &holder) != 0 || holder.st_uid != st.st_uid) return std::nullopt;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<size_t>(n) >= text.size()) return std::nullopt;
    text.resize(static_cast<size_t>(n));
    at = text[0] == '/' ? text : folder + text;
  }
  return std::nullopt;
}

// How often a reader tries to find the file free of writers, and its first pause between tries,
// which doubles each time up to kMaxReadPause.
constexpr int kReadAttempts = 8;
constexpr long kFirstReadPause = 1'000'000;  // nanoseconds
constexpr long kMaxReadPause = 16'000'000;

void PauseBeforeRetry(long& pause) {
  const struct timespec wait = {0, pause};
  ::nanosleep(&wait, nullptr);
  pause = std::min(pause * 2, kMaxReadPause);
}

// Reads the file anew, without waiting for anyone: with a shared lock on the file when no
// writer holds it, and checked afterwards (the file's status before and after, a journal that a
// killed writer left, whose content counts over the file's). A writer met is waited out by a few
// short pauses, after which the file is read without the lock; a read during which the file
// changed is made again, a few times. `resolved`: the path is known to be no link.
Loaded Reload(const std::string& path, std::shared_ptr<const IniDocument> cached, bool resolved) {
  const std::string target = resolved ? path : LinkTarget(path, false).value_or(path);
  long pause = kFirstReadPause;
  int lockTries = 0, changeTries = 0;
  for (;;) {
    UniqueFd fd(::open(target.c_str(), O_RDONLY | kIniOpenFlags));
    if (!fd.Ok()) return errno == ENOENT ? Missing() : Refused();
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Refused();
    const bool locked = TryReadLock(fd.Get());
    if (!locked && ++lockTries < kReadAttempts) {
      PauseBeforeRetry(pause);
      continue;
    }
    const int64_t start = NowNanoseconds();  // before the content is read
    std::string bytes;
    if (!ReadToString(fd.Get(), static_cast<size_t>(st.st_size), bytes)) return Refused();
    ReachStep(InPlaceStep::kReadBytes);
    std::optional<std::string> journal = JournalContent(target, fd.Get(), st, bytes);
    struct stat after;
    if (::fstat(fd.Get(), &after) != 0) return Refused();
    const FileId id(st);
    const bool unchanged = FileId(after) == id;
    if (!unchanged && ++changeTries < kReadAttempts) {
      PauseBeforeRetry(pause);
      continue;
    }
    if (journal) bytes = std::move(*journal);
    // The file changes when the journal is copied in; until then it is read on every call, as
    // is a file read while a writer held it.
    const bool settled =
        locked && unchanged && !journal && start - id.LastChange() >= kSettleNanoseconds;
    cached = Parsed(std::move(cached), std::move(bytes));
    DocumentCache::Instance().Store(path, {id, cached, settled});
    return {cached, FileState::kRead, st.st_mode};
  }
}

// The current content of the file at `path`, revalidated by one stat.
Loaded Load(const std::string& path, bool resolved = false) {
  struct stat st;
  if (std::optional<Loaded> none = NoRegularFile(::stat(path.c_str(), &st), st)) {
    DocumentCache::Instance().Forget(path);
    return *none;
  }
  bool settled = false;
  std::shared_ptr<const IniDocument> cached =
      DocumentCache::Instance().Lookup(path, FileId(st), settled);
  if (cached && settled) return {cached, FileState::kRead, st.st_mode};
  return Reload(path, std::move(cached), resolved);
}

// The document of the file open at `fd` with status `st`, under the write lock.
std::shared_ptr<const IniDocument> ReadOpen(const std::string& path, int fd,
                                            const struct stat& st) {
  bool settled = false;
  std::shared_ptr<const IniDocument> cached =
      DocumentCache::Instance().Lookup(path, FileId(st), settled);
  if (cached && settled) return cached;
  std::string bytes;
  if (!ReadToString(fd, static_cast<size_t>(st.st_size), bytes)) return nullptr;
  return Parsed(std::move(cached), std::move(bytes));
}

// The state of the file at `path` from one stat, without its content.
Loaded Examine(const std::string& path) {
  struct stat st;
  if (std::optional<Loaded> none = NoRegularFile(::stat(path.c_str(), &st), st)) return *none;
  return {EmptyDocument(), FileState::kRead, st.st_mode};
}

// Whether this process may change the existing file found as `found`: some write bit (root
// included), and the right to read and write it.
bool MayChange(const std::string& path, const Loaded& found) {
  return HasWriteBit(found.mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool HasFolder(std::u16string_view file) {
  return file.find_first_of(u"/\\") != std::u16string_view::npos;
}

// The path of the file on disk, in UTF-8.
std::string NarrowPath(std::u16string_view file) {
  return Utf16ToUtf8(HasFolder(file) ? file : std::u16string_view(IniFilePath(file)));
}

// A write of a value has something to do unless its text cannot be written, whatever the file
// holds, and fails then; a deletion may find nothing to do in the file, and succeeds then; so
// does a probe, which keeps an existing file's inode.
enum class EditKind { kWrite, kDelete, kProbe };

// Opens the file at `path` for the write that holds `lock`, and locks it too: `fd` is then the
// file that the path names, with status `st`, or not open when there is no file.
bool OpenLocked(const std::string& path, IniWriteLock& lock, UniqueFd& fd, struct stat& st) {
  for (int round = 0; round < 4; ++round) {
    UniqueFd file(::open(path.c_str(), O_RDWR | kIniOpenFlags));
    if (!file.Ok()) return errno == ENOENT;
    struct stat now;
    // The status once locked: a writer that does not take the lock file may have written the
    // file up to then, or put another file at the path.
    if (!lock.LockFile(file.Get()) || ::fstat(file.Get(), &st) != 0) return false;
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      fd.Reset(file.Release());
      return true;
    }
  }
  return false;
}

// Read-modify-write under the file's locks. `edit` gives the new content, or nothing when there
// is nothing to write.
template <class Edit>
bool Modify(std::u16string_view file, EditKind kind, Edit edit) {
  const std::optional<std::string> target = LinkTarget(NarrowPath(file), true);
  if (!target) return false;
  // A write that may not happen, or has nothing to do, neither takes the lock nor creates
  // anything.
  const bool mayFindNothing = kind != EditKind::kWrite;
  const Loaded before = mayFindNothing ? Load(*target, true) : Examine(*target);
  if (before.state == FileState::kRefused ||
      (before.state == FileState::kRead && !MayChange(*target, before))) {
    return false;
  }
  if (!edit(*before.document)) return mayFindNothing;

  IniWriteLock lock(*target);
  if (!lock.Locked()) return false;
  UniqueFd fd(-1);
  struct stat st {};
  if (!OpenLocked(*target, lock, fd, st)) return false;
  std::shared_ptr<const IniDocument> current = EmptyDocument();
  if (fd.Ok()) {
    if (!S_ISREG(st.st_mode) || !HasWriteBit(st.st_mode)) return false;
    current = ReadOpen(*target, fd.Get(), st);
    if (!current) return false;
    std::string bytes = current->Bytes();
    if (!RollForward(*target, fd.Get(), st, bytes)) return false;
    if (bytes != current->Bytes()) current = std::make_shared<const IniDocument>(std::move(bytes));
  }
  std::optional<std::string> bytes = edit(*current);
  if (!bytes) return mayFindNothing;
  if (!CommitContent(*target, fd, st, current->Bytes(), *bytes, kind != EditKind::kProbe)) {
    return false;
  }
  struct stat now;
  if (::stat(target->c_str(), &now) == 0) {
    DocumentCache::Instance().Store(
        *target, {FileId(now), std::make_shared<const IniDocument>(std::move(*bytes)), false});
  } else {
    DocumentCache::Instance().Forget(*target);
  }
  return true;
}

std::shared_ptr<const IniDocument> LoadFile(std::u16string_view file) {
  return Load(NarrowPath(file)).document;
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
  const std::u16string* value = document->Find(section, key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

uint32_t IniGetString(std::u16string_view file, std::u16string_view section,
                      std::u16string_view key, std::u16string_view def, char16_t* buffer,
                      uint32_t size) {
  const auto document = LoadFile(file);
  std::u16string_view text;
  if (const std::u16string* value = document->Find(section, key)) {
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
  const std::u16string* value = document->Find(section, key);
  if (value == nullptr || value->empty()) return def;
  // No digit reads as 0; a longer number wraps around in 32 bits.
  int32_t number = 0;
  ReadDecimal(*value, number, DecimalOverflow::kWrap);
  return number;
}

std::vector<std::u16string> IniSectionNames(std::u16string_view file, uint32_t limit) {
  return Fit(LoadFile(file)->SectionNames(), limit);
}

std::vector<std::u16string> IniKeyNames(std::u16string_view file, std::u16string_view section,
                                        uint32_t limit) {
  return Fit(LoadFile(file)->KeyNames(section), limit);
}

bool IniWriteString(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                    std::u16string_view value) {
  return Modify(file, EditKind::kWrite, [&](const IniDocument& document) {
    return document.WithValue(section, key, value);
  });
}

bool IniDeleteKey(std::u16string_view file, std::u16string_view section, std::u16string_view key) {
  return Modify(file, EditKind::kDelete,
                [&](const IniDocument& document) { return document.WithoutKey(section, key); });
}

bool IniDeleteSection(std::u16string_view file, std::u16string_view section) {
  return Modify(file, EditKind::kDelete,
                [&](const IniDocument& document) { return document.WithoutSection(section); });
}

bool IniAddSectionInPlace(std::u16string_view file, std::u16string_view section) {
  return Modify(file, EditKind::kProbe, [&](const IniDocument& document) {
    std::optional<std::string> bytes;
    const std::vector<std::u16string> names = document.SectionNames();
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::u16string& name) { return IniNameEqual()(name, section); })) {
      return bytes;
    }
    // The section with a key, less the key: the header alone, in the file's encoding and line
    // ends.
    constexpr char16_t kKey[] = u"k";
    if (const std::optional<std::string> with = document.WithValue(section, kKey, u"1")) {
      bytes = IniDocument(*with).WithoutKey(section, kKey);
    }
    return bytes;
  });
}

}  // namespace korvelan::platform
