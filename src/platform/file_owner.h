// Whose a file is and who may use it: the owner, group, permission bits and POSIX access ACL
// (the extended attribute "system.posix_acl_access") that a copy must carry over, and the test
// whether a user, with the groups the group database gives it, may read or write a file.
#ifndef KORVELAN_PLATFORM_FILE_OWNER_H_
#define KORVELAN_PLATFORM_FILE_OWNER_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace korvelan::platform {

// A file without any write bit is read-only for every user, root included, as the read-only
// attribute of the platform the callers were written for binds administrators too.
inline bool HasWriteBit(mode_t mode) { return (mode & 0222) != 0; }

// The access ACL of the open file in its extended-attribute form; empty when it has none (or
// its file system keeps none); nothing when it cannot be read.
std::optional<std::string> ReadAccessAcl(int fd);

// How much of a file's attributes a copy was given.
enum class Given {
  kLess,          // not even its group, permission bits and ACL
  kGroupAndMode,  // its group, permission bits (without set-id and sticky bits) and ACL
  kAll,           // its owner too, and every mode bit
};

// Gives the open file `fd` the owner, group, permission bits and access ACL (`acl`, empty for
// none) of the file `like`, as far as this process may (a writer that is not root cannot give
// a file away, nor a group it does not belong to).
Given GiveOwnership(int fd, const struct stat& like, const std::string& acl);

// Permission bits asked for by UserMay.
inline constexpr int kMayRead = 4;
inline constexpr int kMayWrite = 2;

// Whether the user `uid`, with the groups that the group database gives that user (not those
// of any process or file), may read and/or write (`what`) a file of the status `file` and the
// access ACL `acl`, as the kernel would decide it. Root may do both.
bool UserMay(uid_t uid, const struct stat& file, const std::string& acl, int what);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_FILE_OWNER_H_
