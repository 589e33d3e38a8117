#include "config/config_engine.h"

#include <limits>
#include <string>

#include "platform/environment.h"

namespace korvelan::config {

namespace {

constexpr char16_t kUserVariable[] = u"VELMORINIUSER";

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Reads a signed decimal number as the C library's strtoll does (leading blanks, an optional
// sign, digits up to the first non-digit); false when there is no digit or the value does not
// fit in 64 bits.
bool ParseUser(const std::u16string& text, int64_t& out) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Accumulate as a negative number so that the most negative value fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const int digit = text[i] - u'0';
    if (value < (kMin + digit) / 10) return false;
    value = value * 10 - digit;
    digits = true;
  }
  if (!digits) return false;
  if (!negative) {
    if (value == kMin) return false;
    value = -value;
  }
  out = value;
  return true;
}

}  // namespace

ConfigEngine::~ConfigEngine() = default;

void ConfigEngine::setCurrentUser(int64_t id) {
  const std::string digits = std::to_string(id);
  // A failure to write the environment is not reported; the engine keeps the id all the same.
  platform::SetEnv(kUserVariable, std::u16string(digits.begin(), digits.end()));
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
