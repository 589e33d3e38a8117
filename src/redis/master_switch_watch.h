// Subscriptions to every Sentinel's announcements of a failover of one group, so that a client
// sends nothing to a master that is being replaced.
//
// In a planned failover the old master goes on taking writes after the replica's promotion until
// the Sentinels demote it, and they are lost with its data. The failover's leader announces
// "+selected-slave" (53 to 100 ms before the promotion, measured), every Sentinel announces
// "+switch-master" once the new master stands, and the leader announces "-failover-abort-..."
// when it gives up. A client that holds its commands from the first to one of the others loses
// no acknowledged write.
//
// Nothing here ever waits unless asked to (wait): a subscription that closes, or could not be
// made, is made again with a back-off by later calls, on a non-blocking socket, so that no
// command waits for a Sentinel's connect. Only the leader announces the selection, and any
// Sentinel may lead, hence one subscription to each.
//
// Not thread-safe: one thread at a time.
#ifndef KORVELAN_REDIS_MASTER_SWITCH_WATCH_H_
#define KORVELAN_REDIS_MASTER_SWITCH_WATCH_H_

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "redis/hiredis_ptr.h"
#include "redis/redis_sentinel.h"

namespace korvelan::redis {

class MasterSwitchWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts a subscription to each configured Sentinel of the list (host names are looked up
  // now, once); `timeout` (seconds) bounds the making of each.
  MasterSwitchWatch(const std::vector<std::shared_ptr<RedisSentinel>>& sentinels, std::string group,
                    int32_t timeout);
  ~MasterSwitchWatch();
  MasterSwitchWatch(const MasterSwitchWatch&) = delete;
  MasterSwitchWatch& operator=(const MasterSwitchWatch&) = delete;

  // Reads what has arrived and moves on the subscriptions being made, without waiting: one poll
  // when every subscription stands and nothing came.
  void look();
  // The same, waiting until an announcement has come or `until` has passed.
  void wait(Clock::time_point until);

  // A leader has chosen the replica to promote, and neither the switch nor an abort has come
  // since.
  bool failingOver() const { return failingOver_; }
  void endFailover() { failingOver_ = false; }
  // The "ip:port" of the master last announced by "+switch-master", once; empty when none came
  // since the last call.
  std::string takeNewMaster();

 private:
  struct Subscription;

  // One pass over the subscriptions, polling for up to `timeoutMs`.
  void pass(int timeoutMs);
  // Reads an open subscription; false when it closed or said something no subscription says.
  bool read(Subscription& s);
  // Takes in one message; false when it is no part of a subscription.
  bool take(Subscription& s, const redisReply& reply);
  void announced(std::string_view channel, std::string_view text);
  void closeAndRetry(Subscription& s, Clock::time_point now);

  std::string group_;
  std::chrono::milliseconds timeout_;
  std::vector<std::unique_ptr<Subscription>> subscriptions_;
  std::vector<pollfd> polled_;
  std::vector<Subscription*> polledFor_;
  bool failingOver_ = false;
  std::string newMaster_;
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_MASTER_SWITCH_WATCH_H_
