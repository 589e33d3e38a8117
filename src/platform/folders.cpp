#include "platform/folders.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/environment.h"
#include "platform/file_owner.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace korvelan::platform {

namespace {

std::string Narrow(std::u16string_view path) { return Utf16ToUtf8(path); }

bool CopyContent(int from, int to) {
  return ReadChunks(from, [to](const char* data, size_t size) { return WriteAll(to, data, size); });
}

// A regular file only (or one that a link names): a FIFO or a device is never opened.
bool IsRegularFile(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CopyNoReplace(const std::string& from, const std::string& to) {
  struct stat st;
  if (!IsRegularFile(from, st)) return false;
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!source.Ok() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (!target.Ok()) return false;
  if (CopyContent(source.Get(), target.Get()) && target.Close()) return true;
  ::unlink(to.c_str());
  return false;
}

// mkdir -p: each missing level with mode 0777.
bool MakeDirectories(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = path.find_last_of('/');
  // Recurses to the nearest existing ancestor, then creates folders on the way back. The recursion
  // stops at a path without a slash or directly below the root: "/a" has its slash at 0.
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
    return false;
  }
  // EEXIST covers another process creating the folder between the stat and this call.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

std::u16string WindowsDirectory() {
  std::u16string dir = GetEnvOrEmpty(u"KVL_WINDOWS_DIR");
  return dir.empty() ? std::u16string(u"/etc") : dir;
}

std::optional<std::u16string> RoamingAppDataFolder() {
  std::u16string folder = GetEnvOrEmpty(u"XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an empty one, and HOME decides.
  if (folder.empty() || folder[0] != u'/') {
    const std::u16string home = GetEnvOrEmpty(u"HOME");
    if (home.empty()) return std::nullopt;
    folder = home + u"/.config";
  }
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  if (!MakeDirectories(Narrow(folder))) return std::nullopt;
  return folder;
}

int MakeDirectory(std::u16string_view path) {
  return ::mkdir(Narrow(path).c_str(), 0777) == 0 ? 0 : errno;
}

bool MoveFileNoReplace(std::u16string_view from, std::u16string_view to) {
  const std::string source = Narrow(from);
  const std::string target = Narrow(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  switch (errno) {
    case EXDEV:  // another file system: copy, then remove the source
      if (!CopyNoReplace(source, target)) return false;
      ::unlink(source.c_str());
      return true;
    case EINVAL:  // the file system has no no-replace rename; a hard link never replaces either
    case ENOSYS:
      if (::link(source.c_str(), target.c_str()) != 0) return false;
      ::unlink(source.c_str());
      return true;
    default:
      return false;
  }
}

bool CopyFileNoReplace(std::u16string_view from, std::u16string_view to) {
  return CopyNoReplace(Narrow(from), Narrow(to));
}

std::optional<FileStatus> StatPath(std::u16string_view path) {
  struct stat st;
  if (::stat(Narrow(path).c_str(), &st) != 0) return std::nullopt;
  return FileStatus{static_cast<uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

bool OpenForAppend(std::u16string_view path) {
  const std::string name = Narrow(path);
  struct stat st;
  int fd;
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } else {
    if (!IsRegularFile(name, st) || !HasWriteBit(st.st_mode)) return false;
    fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  }
  UniqueFd file(fd);
  return file.Ok() && ::fstat(file.Get(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::u16string> CurrentDirectory() {
  // With a null buffer and size 0, glibc allocates the result with malloc, hence free as the
  // deleter.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  return Utf8ToUtf16(cwd.get());
}

}  // namespace korvelan::platform
