// How many acknowledged writes a failover costs. A client writes distinct keys as fast as it can
// through real Sentinels; the group fails over under it; afterwards every key whose write was
// acknowledged is looked for on the new master. None may be missing. Each run has a group of its
// own, since some of them kill a node. The longest pause in acknowledgements (the hold, or the
// failed calls of a killed master) is printed, not checked: it is a matter of the Sentinels'
// timings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvlredis.h"
#include "redis/test_text.h"
#include "support/sentinel_group.h"

namespace korvelan::redis {
namespace {

using Clock = std::chrono::steady_clock;
using testing::RespReply;
using testing::ScopedEnv;
using testing::SentinelGroup;

constexpr char kPrefix[] = "loss:";

// Writes "loss:0", "loss:1", ... on its own thread until stopped, and keeps for each attempt
// the time of its acknowledgement (NaN when the write failed).
class Writer {
 public:
  explicit Writer(const SentinelGroup& group) {
    const auto sentinels = group.sentinelEndpoints();
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISCLUSTERNAME", group.masterName()));
    for (size_t i = 0; i < sentinels.size(); ++i) {
      env_.push_back(
          std::make_unique<ScopedEnv>("VELMORREDISSENTINEL" + std::to_string(i), sentinels[i]));
    }
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISTIMEOUT", "2"));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISHOST", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORREDISPASSWORD", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("VELMORBYINI", std::nullopt));
    handle_ = kvlRedisCreate();
  }
  ~Writer() {
    stop();
    kvlRedisDelete(handle_);
  }

  bool connected() const { return kvlRedisConnected(handle_) == 1; }
  void* handle() const { return handle_; }
  std::u16string lastError() const { return kvlRedisLastEror(handle_); }
  void start() {
    start_ = Clock::now();
    thread_ = std::thread([this] {
      for (size_t i = 0; !stop_; ++i) {
        const std::u16string key = testing::U16(kPrefix + std::to_string(i));
        const bool ok = kvlRedisSetString(handle_, key.c_str(), u"v", 0, 0) == 1;
        acks_.push_back(ok ? seconds(Clock::now()) : NAN);
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Seconds since start().
  double seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - start_).count();
  }
  const std::vector<double>& acks() const { return acks_; }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  void* handle_ = nullptr;
  Clock::time_point start_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<double> acks_;
};

// What a failover cost, in seconds relative to the failover (the command or the kill).
struct Loss {
  size_t acknowledged = 0;
  size_t lost = 0;
  double firstLost = NAN;  // acknowledgement time of the earliest and latest lost write
  double lastLost = NAN;
  double lastBefore = NAN;  // the last acknowledgement before the failover, the first after the
  double firstAfter = NAN;  // longest run of failed writes that follows it
};

Loss Count(const Writer& writer, const SentinelGroup& group, double failover) {
  const std::string master = group.currentMaster();
  const RespReply keys = group.commandOn(master, {"KEYS", std::string(kPrefix) + "*"});
  std::vector<bool> present(writer.acks().size(), false);
  for (const std::string& key : keys.elements) {
    const size_t index = std::stoul(key.substr(sizeof kPrefix - 1));
    if (index < present.size()) present[index] = true;
  }
  Loss loss;
  double gap = 0;
  double lastAck = NAN;
  for (size_t i = 0; i < present.size(); ++i) {
    const double at = writer.acks()[i] - failover;
    if (std::isnan(at)) continue;
    ++loss.acknowledged;
    if (!present[i]) {
      ++loss.lost;
      if (std::isnan(loss.firstLost)) loss.firstLost = at;
      loss.lastLost = at;
    }
    if (!std::isnan(lastAck) && lastAck > -1 && at - lastAck > gap) {
      gap = at - lastAck;
      loss.lastBefore = lastAck;
      loss.firstAfter = at;
    }
    lastAck = at;
  }
  std::printf(
      "acknowledged %zu, lost %zu (acknowledged from %+.3f s to %+.3f s after the failover); "
      "longest pause in acknowledgements %+.3f s to %+.3f s (%.3f s)\n",
      loss.acknowledged, loss.lost, loss.firstLost, loss.lastLost, loss.lastBefore, loss.firstAfter,
      loss.firstAfter - loss.lastBefore);
  return loss;
}

// Writes through a fresh group for 2 s, fails it over with failOver(group) (which returns the
// time of the failover), writes on until the new master stands and, when `demotion`, until the old
// one has turned its replica, then for 1 s more, and counts.
template <class F>
Loss WriteThroughFailover(F&& failOver, bool demotion) {
  SentinelGroup group;
  Writer writer(group);
  EXPECT_TRUE(writer.connected());
  const std::string first = group.currentMaster();
  writer.start();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double failover = writer.seconds(failOver(group));
  EXPECT_TRUE(group.WaitForNewMaster(first));
  if (demotion) {
    EXPECT_TRUE(group.WaitForReplicas());
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  writer.stop();
  return Count(writer, group, failover);
}

constexpr int kPlannedRuns = 3;

TEST(FailoverLoss, PlannedFailoverLosesNothingAcknowledged) {
  // The old master takes writes until the Sentinels turn it into a replica of the new one; the
  // client sends it nothing from the leader's choice of the replica on.
  for (int run = 0; run < kPlannedRuns; ++run) {
    SCOPED_TRACE(run);
    const Loss loss =
        WriteThroughFailover([](SentinelGroup& g) { return g.ForceFailover(); }, true);
    EXPECT_GT(loss.acknowledged, 0u);
    EXPECT_EQ(loss.lost, 0u);
  }
}

// The client's subscription to a Sentinel ends with that Sentinel; it is made again, and the
// other Sentinels' announcements are there meanwhile.
TEST(FailoverLoss, PlannedFailoverAfterAWatchedSentinelWentLosesNothingAcknowledged) {
  struct Case {
    const char* name;
    bool restart;  // else killed for good
  } cases[] = {{"restarted", true}, {"restarted again", true}, {"killed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loss loss = WriteThroughFailover(
        [&](SentinelGroup& g) {
          if (c.restart) {
            g.RestartSentinel(0);
          } else {
            g.StopSentinel(0);
          }
          std::this_thread::sleep_for(std::chrono::seconds(1));
          return g.ForceFailover(1);
        },
        true);
    EXPECT_GT(loss.acknowledged, 0u);
    EXPECT_EQ(loss.lost, 0u);
  }
}

TEST(FailoverLoss, KilledMasterLosesNothingAcknowledged) {
  const Loss loss = WriteThroughFailover(
      [](SentinelGroup& g) {
        const Clock::time_point at = Clock::now();
        g.KillMaster();
        return at;
      },
      false);
  EXPECT_GT(loss.acknowledged, 0u);
  EXPECT_EQ(loss.lost, 0u);
}

// A write to a stopped master fails after the time-out, or lands on the master that the
// Sentinels stand up meanwhile; it is never reported done on the old master, whose data goes
// once it is demoted.
TEST(FailoverLoss, WriteToAStoppedMasterIsNeverReportedDoneAndLost) {
  SentinelGroup group;
  Writer writer(group);
  ASSERT_TRUE(writer.connected());
  const std::string first = group.currentMaster();
  testing::Frozen frozen(group.masterPid());
  int ok = -1;
  std::u16string error;
  // Only to get the test going again should the write hang: never an assertion on time.
  const bool returned = testing::ReturnsWhileFrozen(
      [&] {
        ok = kvlRedisSetString(writer.handle(), u"stopped", u"v", 0, 0);
        error = writer.lastError();
      },
      [&] { frozen.release(); }, std::chrono::seconds(40));
  EXPECT_TRUE(returned);
  ASSERT_TRUE(group.WaitForNewMaster(first));
  frozen.release();
  ASSERT_TRUE(group.WaitForReplicas());
  const std::string master = group.currentMaster();
  std::printf("the write returned %d: %s\n", ok, testing::U8(error).c_str());
  if (ok == 1) {
    EXPECT_EQ(group.commandOn(master, {"GET", "stopped"}).text, "v");
  } else {
    EXPECT_EQ(ok, 0);
  }
}

}  // namespace
}  // namespace korvelan::redis
