#include "platform/file_owner.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvelan::platform {

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The attribute's form: a little-endian version 2, then entries of tag (16 bits), permissions
// (16 bits) and id (32 bits).
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;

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

// The groups of the user in the group database: its primary group and every group that lists
// it; none for a user that the user database does not know.
std::vector<gid_t> DatabaseGroups(uid_t uid) {
  std::vector<gid_t> groups;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return groups;
  int count = 32;
  for (int attempt = 0; attempt < 8; ++attempt) {
    groups.resize(static_cast<size_t>(count));
    const int want = count;
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      return groups;
    }
    if (count <= want) count = want * 2;
  }
  return {found->pw_gid};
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

Given GiveOwnership(int fd, const struct stat& like, const std::string& acl) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return Given::kLess;
  bool owned = now.st_uid == like.st_uid && now.st_gid == like.st_gid;
  if (!owned) {
    owned = ::fchown(fd, like.st_uid, like.st_gid) == 0;
    if (!owned && now.st_gid != like.st_gid) {
      (void)!::fchown(fd, static_cast<uid_t>(-1), like.st_gid);  // where the writer belongs to it
    }
  }
  // The file's own ACL, or none: a default ACL of the folder may have given the new file one.
  bool same = true;
  if (!acl.empty()) {
    same = ::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0;
  } else if (::fgetxattr(fd, kAccessAcl, nullptr, 0) >= 0 && ::fremovexattr(fd, kAccessAcl) != 0) {
    same = false;  // removing an ACL changes the inode even when there is none, so look first
  }
  same = ::fchmod(fd, like.st_mode & (owned ? 07777 : 0777)) == 0 && same;
  if (!same || ::fstat(fd, &now) != 0 || now.st_gid != like.st_gid ||
      (now.st_mode & 0777) != (like.st_mode & 0777)) {
    return Given::kLess;
  }
  // Set-id bits are meant for the owner and group they were given with; the kernel may drop
  // them without an error, so they are looked at again.
  return owned && (now.st_mode & 07777) == (like.st_mode & 07777) ? Given::kAll
                                                                  : Given::kGroupAndMode;
}

bool UserMay(uid_t uid, const struct stat& file, const std::string& acl, int what) {
  if (uid == 0) return true;
  const auto allows = [what](unsigned perm) {
    const auto asked = static_cast<unsigned>(what);
    return (perm & asked) == asked;
  };
  if (uid == file.st_uid) return allows((file.st_mode >> 6) & 07);
  const std::vector<gid_t> groups = DatabaseGroups(uid);
  const auto member = [&groups](gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
  };
  const std::vector<AclEntry> entries = Entries(acl);
  if (entries.empty()) {
    return allows(member(file.st_gid) ? (file.st_mode >> 3) & 07 : file.st_mode & 07);
  }
  // The order in which the kernel decides: a named user, then the groups, then the others.
  for (const AclEntry& entry : entries) {
    if (entry.tag == kUser && entry.id == uid) return allows(entry.perm);
  }
  bool inAGroup = false;
  for (const AclEntry& entry : entries) {
    if ((entry.tag == kGroupObj && member(file.st_gid)) ||
        (entry.tag == kGroup && member(static_cast<gid_t>(entry.id)))) {
      if (allows(entry.perm)) return true;
      inAGroup = true;
    }
  }
  if (inAGroup) return false;
  for (const AclEntry& entry : entries) {
    if (entry.tag == kOther) return allows(entry.perm);
  }
  return false;
}

}  // namespace korvelan::platform
