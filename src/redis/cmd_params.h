// What both clients write at the end of their argument list for a child process (cmdParams).
#ifndef KORVELAN_REDIS_CMD_PARAMS_H_
#define KORVELAN_REDIS_CMD_PARAMS_H_

#include <string>

namespace korvelan::redis {

// " -noini" when VELMORBYINI is set and begins with '0', else empty: the end of every cmdParams.
std::u16string NoIniParam();

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_CMD_PARAMS_H_
