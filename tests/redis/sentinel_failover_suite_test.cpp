// A client configured through real Sentinels keeps working across a forced failover and across a
// killed master. One Sentinel group serves the whole suite, since it takes seconds to settle.
#include <gtest/gtest.h>

#include <memory>

#include "korvelan/redis/redis_client.h"
#include "kvlredis.h"
#include "redis/test_text.h"
#include "support/sentinel_group.h"

namespace korvelan::redis {
namespace {

using testing::ScopedEnv;
using testing::SentinelGroup;
using testing::U16;

class SentinelFailover : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { group_ = new SentinelGroup(); }
  static void TearDownTestSuite() {
    delete group_;
    group_ = nullptr;
  }

  SentinelFailover() {
    const auto sentinels = group_->sentinelEndpoints();
    // Gaps in the digits: the client numbers the Sentinels by place.
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISCLUSTERNAME", group_->masterName()));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISSENTINEL2", sentinels[0]));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISSENTINEL5", sentinels[1]));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISSENTINEL8", sentinels[2]));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISTIMEOUT", "2"));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISHOST", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISPASSWORD", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORBYINI", std::nullopt));
  }

  static SentinelGroup* group_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

SentinelGroup* SentinelFailover::group_ = nullptr;

TEST_F(SentinelFailover, ClientFollowsTheMasterThroughFailoverAndKill) {
  const auto sentinels = group_->sentinelEndpoints();
  RedisClient client;
  ASSERT_TRUE(client.connected()) << testing::U8(client.lastError());
  EXPECT_EQ(client.cmdParams(), U16("-rn " + group_->masterName() + " -r0 " + sentinels[0] +
                                    " -r1 " + sentinels[1] + " -r2 " + sentinels[2] + " -rr 2"));
  void* flat = kvlRedisCreate();
  ASSERT_EQ(kvlRedisConnected(flat), 1);

  ASSERT_TRUE(client.setString(u"before", u"written on the first master", 0, false));
  int64_t counter = 0;
  ASSERT_TRUE(client.incrKey(u"counter", counter));
  EXPECT_EQ(counter, 1);

  // A forced failover: the old master turns replica. The next write fails on it, and the
  // client asks the Sentinels again and repeats it on the new master.
  const std::string first = group_->currentMaster();
  ASSERT_FALSE(first.empty());
  group_->ForceFailover();
  ASSERT_TRUE(group_->WaitForNewMaster(first));
  // Until the Sentinels turn the old master into a replica it still takes writes; the client
  // only notices a failover when a call fails.
  ASSERT_TRUE(group_->WaitForReplicas());
  const std::string second = group_->currentMaster();
  EXPECT_TRUE(client.setString(u"after failover", u"on the second master", 0, false))
      << testing::U8(client.lastError());
  EXPECT_EQ(group_->commandOn(second, {"GET", "after failover"}).text, "on the second master");
  std::u16string value;
  bool isNil = true;
  EXPECT_TRUE(client.getString(u"before", value, isNil));
  EXPECT_EQ(value, u"written on the first master");
  EXPECT_EQ(kvlRedisSetString(flat, u"flat", u"after failover", 0, 0), 1);

  // A killed master: the next call finds the connection lost and reconnects. The replica
  // (the first master) holds the writes before the kill, so none is lost with it.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        return group_->commandOn(first, {"GET", "flat"}).text == "after failover";
      },
      std::chrono::seconds(30)));
  group_->KillMaster();
  ASSERT_TRUE(group_->WaitForNewMaster(second));
  const std::string third = group_->currentMaster();
  EXPECT_EQ(third, first);
  EXPECT_TRUE(client.incrKey(u"counter", counter)) << testing::U8(client.lastError());
  EXPECT_EQ(counter, 2);
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(group_->commandOn(third, {"GET", "counter"}).text, "2");
  char16_t buf[32];
  int32_t nil = 1;
  EXPECT_EQ(kvlRedisGetString(flat, u"flat", buf, 32, &nil), 1);
  EXPECT_EQ(std::u16string(buf), u"after failover");
  EXPECT_EQ(nil, 0);
  kvlRedisDelete(flat);
}

TEST_F(SentinelFailover, UnknownGroupFailsWithTheLastSentinelsText) {
  ScopedEnv name("VELMORREDISCLUSTERNAME", "no-such-group");
  RedisClient client;
  EXPECT_FALSE(client.connected());
  // The Sentinels answer nil for a group they don't know, which sets no text of their own.
  EXPECT_EQ(client.lastError(), u"sentinel: 127.0.0.1: ");
  std::u16string value;
  bool isNil = false;
  EXPECT_FALSE(client.getString(u"k", value, isNil));
}

}  // namespace
}  // namespace korvelan::redis
