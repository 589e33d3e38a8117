// The profile functions of the suite's INI files: reads and writes of one key, the lists of
// sections and keys, and deletion of a key or a section, with the reading rules of
// IniDocument. A file name without a folder ('/' or '\') names a file in WindowsDirectory().
//
// A write refuses, with false and nothing changed, a path that is not a regular file or that
// cannot be read, a file without any write bit (for every user, root included), a link that
// names no file or that another user may have planted (see LinkTarget in the source), and a
// lock file that is a link or neither a regular file nor a folder. A link to a regular file is
// otherwise written through, beside the file it names.
//
// Writes never leave a torn file for a writer killed while it holds a copy or a journal, and
// keep the file whose it was (owner, group, permission bits, ACL): see ini_commit.h, which also
// tells who writes how and the locks that keep writers in several processes from losing each
// other's updates. A new file is UTF-8 without BOM with LF line ends, an existing one keeps its
// encoding and line ends.
//
// Reads use a process-wide cache of parsed files, revalidated on every call by one stat
// (device, inode, size, modification and change time), so that the next read sees a change
// another process made; a file that changed is read anew without waiting for any lock.
// All functions may run on any thread.
#ifndef KORVELAN_PLATFORM_INI_FILE_H_
#define KORVELAN_PLATFORM_INI_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvelan::platform {

// The path that a file name stands for: the name itself when it holds a folder, else the
// Windows directory, '/' and the name.
std::u16string IniFilePath(std::u16string_view file);

// The key's value, or nothing when the key or the file is missing.
std::optional<std::u16string> IniGetValue(std::u16string_view file, std::u16string_view section,
                                          std::u16string_view key);

// Copies the key's value, or `def` without its trailing blanks when the key or the file is
// missing, into `buffer`, cut to size - 1 characters and NUL-terminated; writes nothing when
// `size` is 0. Returns the number of characters copied, without the NUL.
uint32_t IniGetString(std::u16string_view file, std::u16string_view section,
                      std::u16string_view key, std::u16string_view def, char16_t* buffer,
                      uint32_t size);

// The number the key's value begins with (blanks, an optional sign, decimal digits; 0 when
// there is none; wraps modulo 2^32 as the unsigned result of the Windows call does), or `def`
// when the key is missing or its value is empty.
int32_t IniGetInt(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                  int32_t def);

// The section names in file order. `limit` is the room of the Windows list buffer in
// characters: the names that fit whole into it, each with its NUL, before the list's own NUL.
std::vector<std::u16string> IniSectionNames(std::u16string_view file, uint32_t limit);
// The key names of the section in file order, within `limit` as above.
std::vector<std::u16string> IniKeyNames(std::u16string_view file, std::u16string_view section,
                                        uint32_t limit);

// Sets the key, creating the file, the section and the key where missing. False when the file
// cannot be written, or the names or the value hold a line break or a NUL, or the key holds '='
// or starts with '[' or ';'.
bool IniWriteString(std::u16string_view file, std::u16string_view section, std::u16string_view key,
                    std::u16string_view value);
// Deletes the key; true also when there was nothing to delete (a missing file is then not
// created), false when the file may not be written.
bool IniDeleteKey(std::u16string_view file, std::u16string_view section, std::u16string_view key);
// Deletes the section with all its lines; true also when there was nothing to delete, false
// when the file may not be written.
bool IniDeleteSection(std::u16string_view file, std::u16string_view section);

// Whether the file may be written, without replacing it: an existing file keeps its inode, its
// other names, its attributes and every byte it holds, except that the section is added, empty,
// where the file lacks it, in place. A missing file is created holding only the section.
bool IniAddSectionInPlace(std::u16string_view file, std::u16string_view section);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_INI_FILE_H_
