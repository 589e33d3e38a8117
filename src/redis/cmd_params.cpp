/*
 * Turns the first character of an environment variable into an optional child-process argument,
 * reading the variable on each call.
 */
#include "redis/cmd_params.h"

#include <optional>

#include "platform/environment.h"

namespace korvelan::redis {

std::u16string NoIniParam() {
  const std::optional<std::u16string> byIni = platform::GetEnv(u"VELMORBYINI");
  // "0" and "01" match; "1" doesn't. The empty check must precede the index.
  if (byIni && !byIni->empty() && (*byIni)[0] == u'0') return u" -noini";
  return {};
}

}  // namespace korvelan::redis
