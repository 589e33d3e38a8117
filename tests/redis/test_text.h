// Small helpers shared by the Redis tests: UTF-16 literals from UTF-8 test data and back.
#ifndef KORVELAN_TESTS_REDIS_TEST_TEXT_H_
#define KORVELAN_TESTS_REDIS_TEST_TEXT_H_

#include <string>

#include "redis/text_conversions.h"

namespace korvelan::testing {

inline std::u16string U16(const std::string& text) { return redis::fromUtf8(text); }
inline std::string U8(const std::u16string& text) { return redis::toUtf8(text); }

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_REDIS_TEST_TEXT_H_
