// The name and id of the current process.
#ifndef KORVELAN_PLATFORM_PROCESS_H_
#define KORVELAN_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>

namespace korvelan::platform {

// The base name of the process's executable file (UTF-8), "default client" when it can't be
// read.
std::string ProcessBaseName();
// The id of the current process.
uint32_t ProcessId();

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_PROCESS_H_
