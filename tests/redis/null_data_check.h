// Null data with a non-zero size: every client refuses it with the same text and sends nothing.
#ifndef KORVELAN_TESTS_REDIS_NULL_DATA_CHECK_H_
#define KORVELAN_TESTS_REDIS_NULL_DATA_CHECK_H_

#include <gtest/gtest.h>

#include <limits>

#include "common/c_boundary.h"
#include "korvelan/redis/redis_client_interface.h"

namespace korvelan::testing {

inline void ExpectNullDataRefused(redis::RedisClientInterface& client) {
  constexpr char16_t kText[] =
      u"redissingle: host: 127.0.0.1, error: null data with a non-zero size";
  EXPECT_FALSE(client.setBinary(u"k", nullptr, 100, 0, false));
  EXPECT_EQ(client.lastError(), kText);
  EXPECT_EQ(client.appendBinary(u"k", nullptr, 100), detail::kAllOnes);
  EXPECT_EQ(client.lastError(), kText);
}

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_REDIS_NULL_DATA_CHECK_H_
