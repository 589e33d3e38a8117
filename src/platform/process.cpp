/*
 * Names the process from the link /proc/self/exe, else by the C library's invocation name, else by
 * a fixed text, so the name is never empty.
 */
#include "platform/process.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace korvelan::platform {

std::string ProcessBaseName() {
  char path[4096];
  // readlink adds no NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    std::string full(path, static_cast<size_t>(n));
    // The kernel marks an executable removed since the start.
    constexpr char kDeleted[] = " (deleted)";
    // "/opt/app (deleted)" is cut to "/opt/app", which gives "app" below.
    if (full.size() > sizeof kDeleted - 1 &&
        full.compare(full.size() - (sizeof kDeleted - 1), sizeof kDeleted - 1, kDeleted) == 0) {
      full.resize(full.size() - (sizeof kDeleted - 1));
    }
    const size_t slash = full.rfind('/');
    std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
    if (!base.empty()) return base;
  }
  if (program_invocation_short_name != nullptr && *program_invocation_short_name != '\0') {
    return program_invocation_short_name;
  }
  return "default client";
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

}  // namespace korvelan::platform
