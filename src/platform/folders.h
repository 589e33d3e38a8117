// Folders and files in UTF-16 paths: the Windows directory and the roaming configuration folder
// of the suite, moves and copies that never replace a file, folder creation and file status.
// Paths are UTF-8 on disk. All functions may run on any thread.
#ifndef KORVELAN_PLATFORM_FOLDERS_H_
#define KORVELAN_PLATFORM_FOLDERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvelan::platform {

// The machine-wide folder of INI files: KVL_WINDOWS_DIR when set and not empty, else "/etc".
// No trailing separator is added.
std::u16string WindowsDirectory();

// The user's roaming configuration folder: XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config; created (with missing parents) when missing. Nothing when neither variable
// gives a folder or it cannot be created. No trailing separator is added.
std::optional<std::u16string> RoamingAppDataFolder();

// Creates one folder with mode 0777 (the umask applies). 0 on success, else the error number
// (EEXIST for an existing folder or file).
int MakeDirectory(std::u16string_view path);

// Moves a file, never replacing an existing target (also across file systems). False when the
// source is missing, the target exists or the move fails.
bool MoveFileNoReplace(std::u16string_view from, std::u16string_view to);

// Copies a file to a new target (created exclusively, with the source's permission bits).
// False when the source is missing, the target exists or the copy fails; a partial target is
// removed.
bool CopyFileNoReplace(std::u16string_view from, std::u16string_view to);

struct FileStatus {
  uint64_t size = 0;
  bool directory = false;
};
// The status of the path (links followed); nothing when it cannot be read.
std::optional<FileStatus> StatPath(std::u16string_view path);

// Opens the file for appending, creating it when missing (never through a link), and closes it
// at once: true when the open succeeded. An existing file must be a regular file (or a link to
// one) with some write bit, which this process may read and write; anything else is not
// opened.
bool OpenForAppend(std::u16string_view path);

// The current directory; nothing when it cannot be read.
std::optional<std::u16string> CurrentDirectory();

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_FOLDERS_H_
