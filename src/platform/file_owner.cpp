#include "platform/file_owner.h"

#include <errno.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace korvelan::platform {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The attribute's form: a little-endian version 2, then entries of tag (16 bits), permissions
// (16 bits) and id (32 bits).
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint16_t kWrite = 0x02;

struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

uint32_t LittleEndian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The entries, with the mask folded into every entry it limits; empty when `acl` is empty or
// not in that form (the permission bits then say it all).
std::vector<AclEntry> Entries(const std::string& acl) {
  std::vector<AclEntry> entries;
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || LittleEndian(acl, 0, 4) != kAclVersion) {
    return entries;
  }
  uint16_t mask = 07;
  for (size_t at = 4; at < acl.size(); at += 8) {
    const AclEntry entry{static_cast<uint16_t>(LittleEndian(acl, at, 2)),
                         static_cast<uint16_t>(LittleEndian(acl, at + 2, 2)),
                         LittleEndian(acl, at + 4, 4)};
    if (entry.tag == kMask) mask = entry.perm;
    entries.push_back(entry);
  }
  for (AclEntry& entry : entries) {
    if (entry.tag == kUser || entry.tag == kGroupObj || entry.tag == kGroup) entry.perm &= mask;
  }
  return entries;
}

}  // namespace

std::optional<std::string> ReadAccessAcl(int fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, kAccessAcl, nullptr, 0);
    if (size < 0) break;
    std::string acl(static_cast<size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, kAccessAcl, acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<size_t>(got));
      return acl;
    }
    if (errno != ERANGE) break;  // else it grew in between
  }
  if (errno == ENODATA || errno == ENOTSUP) return std::string();
  return std::nullopt;
}

bool GiveOwnership(int fd, const struct stat& like, const std::string& acl) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  bool owned = now.st_uid == like.st_uid && now.st_gid == like.st_gid;
  if (!owned) {
    owned = ::fchown(fd, like.st_uid, like.st_gid) == 0;
    if (!owned && now.st_gid != like.st_gid) {
      (void)!::fchown(fd, static_cast<uid_t>(-1), like.st_gid);  // where the writer belongs to it
    }
  }
  // The file's own ACL, or none: a default ACL of the folder may have given the new file one.
  bool same = owned;
  if (!acl.empty()) {
    same = ::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0 && same;
  } else if (::fgetxattr(fd, kAccessAcl, nullptr, 0) >= 0 && ::fremovexattr(fd, kAccessAcl) != 0) {
    same = false;  // removing an ACL changes the inode even when there is none, so look first
  }
  // Set-id bits are meant for the owner and group they were given with; the kernel may drop
  // them without an error, so a file that has them is looked at again.
  same = ::fchmod(fd, like.st_mode & (owned ? 07777 : 0777)) == 0 && same;
  if (!same || (like.st_mode & (S_ISUID | S_ISGID)) == 0) return same;
  return ::fstat(fd, &now) == 0 && (now.st_mode & 07777) == (like.st_mode & 07777);
}

bool AuthorMayWrite(const struct stat& author, const struct stat& file, const std::string& acl) {
  if (author.st_uid == 0 || author.st_uid == file.st_uid) return true;
  const std::vector<AclEntry> entries = Entries(acl);
  if (entries.empty()) {
    if (author.st_gid == file.st_gid) return (file.st_mode & S_IWGRP) != 0;
    return (file.st_mode & S_IWOTH) != 0;
  }
  // The order in which the kernel decides: a named user, then the groups, then the others.
  for (const AclEntry& entry : entries) {
    if (entry.tag == kUser && entry.id == author.st_uid) return (entry.perm & kWrite) != 0;
  }
  bool inAGroup = false;
  for (const AclEntry& entry : entries) {
    if ((entry.tag == kGroupObj && author.st_gid == file.st_gid) ||
        (entry.tag == kGroup && entry.id == author.st_gid)) {
      if ((entry.perm & kWrite) != 0) return true;
      inAGroup = true;
    }
  }
  if (inAGroup) return false;
  for (const AclEntry& entry : entries) {
    if (entry.tag == kOther) return (entry.perm & kWrite) != 0;
  }
  return false;
}

bool GiveWritingGroup(int fd, const struct stat& file, const std::string& acl) {
  std::vector<AclEntry> entries = Entries(acl);
  if (entries.empty()) entries.push_back({kGroupObj, static_cast<uint16_t>(file.st_mode >> 3), 0});
  for (const AclEntry& entry : entries) {
    if ((entry.tag != kGroupObj && entry.tag != kGroup) || (entry.perm & kWrite) == 0) continue;
    const gid_t group = entry.tag == kGroupObj ? file.st_gid : static_cast<gid_t>(entry.id);
    if (::fchown(fd, static_cast<uid_t>(-1), group) == 0) return true;
  }
  return false;
}

}  // namespace korvelan::platform
