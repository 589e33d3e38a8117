// Whose a file is and who may write it: the owner, group, permission bits and POSIX access ACL
// (the extended attribute "system.posix_acl_access") that a replacement must carry over, and
// the test whether the author of one file was allowed to write another.
#ifndef KORVELAN_PLATFORM_FILE_OWNER_H_
#define KORVELAN_PLATFORM_FILE_OWNER_H_

#include <sys/stat.h>

#include <optional>
#include <string>

namespace korvelan::platform {

// A file without any write bit is read-only for every user, root included, as the read-only
// attribute of the platform the callers were written for binds administrators too.
inline bool HasWriteBit(mode_t mode) { return (mode & 0222) != 0; }

// The access ACL of the open file in its extended-attribute form; empty when it has none (or
// its file system keeps none); nothing when it cannot be read.
std::optional<std::string> ReadAccessAcl(int fd);

// Gives the open file `fd` the owner, group, permission bits and access ACL (`acl`, empty for
// none) of the file `like`. True when all of them now match. Where they cannot (a writer that
// is not root cannot give a file away, nor a group it does not belong to), as much as can be
// is given: the group, the ACL and the permission bits without set-id and sticky bits.
bool GiveOwnership(int fd, const struct stat& like, const std::string& acl);

// Whether the author of `author` (its owner, and its group, which a user other than root can
// only give a file when belonging to that group) may write `file`, whose access ACL is `acl`:
// root, the file's owner, or a user or group that the ACL or the permission bits let write.
bool AuthorMayWrite(const struct stat& author, const struct stat& file, const std::string& acl);

// For a file whose author could not be shown to be allowed to write `file`: gives it, of the
// groups that `acl` lets write `file`, the first one that its writer belongs to. False when
// there is none.
bool GiveWritingGroup(int fd, const struct stat& file, const std::string& acl);

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_FILE_OWNER_H_
