#include "korvelan/config/config_engine.h"

#include <string>

#include "platform/decimal.h"
#include "platform/environment.h"

namespace korvelan::config {

namespace {

constexpr char16_t kUserVariable[] = u"VELMORINIUSER";

// The user id as strtoll reads it; no digit, or a number out of the 64-bit range, is no id.
bool ParseUser(const std::u16string& text, int64_t& out) {
  return platform::ReadDecimal(text, out, platform::DecimalOverflow::kRefuse) ==
         platform::DecimalRead::kOk;
}

}  // namespace

ConfigEngine::~ConfigEngine() = default;

void ConfigEngine::setCurrentUser(int64_t id) {
  // A failure to write the environment is not reported; the engine keeps the id all the same.
  platform::SetEnv(kUserVariable, platform::DecimalText(id));
  currentUser = id;
}

int64_t ConfigEngine::getCurrentUser() {
  if (currentUser != 0) return currentUser;
  const auto value = platform::GetEnv(kUserVariable);
  if (!value) return 0;
  int64_t id = 0;
  if (ParseUser(*value, id)) currentUser = id;
  return currentUser;
}

}  // namespace korvelan::config
