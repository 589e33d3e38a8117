// A scripted Sentinel that names whatever master the test sets (nil when there is none), answers
// a subscription as the test chooses, and announces switches of master on it.
#ifndef KORVELAN_TESTS_REDIS_FAKE_SENTINEL_H_
#define KORVELAN_TESTS_REDIS_FAKE_SENTINEL_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "redis/redis_sentinel.h"
#include "redis/resp_peer.h"
#include "support/redis_server.h"

namespace korvelan::testing {

class FakeSentinel {
 public:
  // How it answers the subscriptions to its announcements (SUBSCRIBE and PSUBSCRIBE).
  enum class Subscribe { kAccept, kRefuse, kOtherAnswer, kSilent };

  explicit FakeSentinel(Subscribe subscribe = Subscribe::kAccept, std::string master = {})
      : subscribe_(subscribe),
        master_(std::move(master)),
        peer_([this](const std::vector<std::string>& args) { return answer(args); }) {}

  void name(const std::string& master) {
    std::lock_guard<std::mutex> lock(mutex_);
    master_ = master;
  }
  // Master lookups so far.
  int lookups() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookups_;
  }
  // SUBSCRIBE commands so far (each comes with a PSUBSCRIBE). A client does not wait for the answer
  // to one, so this waits (up to 5 s) until at least `expected` have come in, and a little longer
  // for any that follow.
  int subscriptions(int expected) {
    WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex_);
          return subscriptions_ >= expected;
        },
        std::chrono::seconds(5));
    SleepMs(50);
    std::lock_guard<std::mutex> lock(mutex_);
    return subscriptions_;
  }
  // Names the new master and announces the switch of `group` from the old one to it.
  void announce(const std::string& group, const std::string& newMaster) {
    std::string old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old = master_;
      master_ = newMaster;
    }
    const auto blank = [](std::string address) {
      return address.replace(address.find(':'), 1, " ");
    };
    peer_.push("*3\r\n" + RespPeer::Bulk("message") + RespPeer::Bulk("+switch-master") +
               RespPeer::Bulk(group + " " + blank(old) + " " + blank(newMaster)));
  }
  // Announces that the failover leader chose a replica of `group` to promote.
  void announceSelected(const std::string& group, const std::string& replica) {
    const std::string blank =
        replica.substr(0, replica.find(':')) + " " + replica.substr(replica.find(':') + 1);
    peer_.push("*3\r\n" + RespPeer::Bulk("message") + RespPeer::Bulk("+selected-slave") +
               RespPeer::Bulk("slave " + replica + " " + blank + " @ " + group + " " + blank));
  }
  // Announces that the failover of `group` was given up.
  void announceAbort(const std::string& group) {
    peer_.push("*4\r\n" + RespPeer::Bulk("pmessage") + RespPeer::Bulk("-failover-abort-*") +
               RespPeer::Bulk("-failover-abort-not-elected") +
               RespPeer::Bulk("master " + group + " 127.0.0.1 1"));
  }
  // Closes every connection to it, the subscription included.
  void dropConnections() { peer_.dropAll(); }

  std::shared_ptr<redis::RedisSentinel> sentinel(const std::u16string& group = u"group") const {
    return std::make_shared<redis::RedisSentinel>(peer_.endpoint16(), group, 2);
  }
  std::u16string endpoint16() const { return peer_.endpoint16(); }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(peer_.port()); }

 private:
  std::string answer(const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (args[0] == "SUBSCRIBE" || args[0] == "PSUBSCRIBE") {
      if (args[0] == "SUBSCRIBE") ++subscriptions_;
      switch (subscribe_) {
        case Subscribe::kAccept: {
          // One confirmation for each channel.
          std::string out;
          const std::string kind = args[0] == "SUBSCRIBE" ? "subscribe" : "psubscribe";
          for (size_t i = 1; i < args.size(); ++i) {
            out += "*3\r\n" + RespPeer::Bulk(kind) + RespPeer::Bulk(args[i]) + ":" +
                   std::to_string(i) + "\r\n";
          }
          return out;
        }
        case Subscribe::kRefuse:
          return "-ERR unknown command 'SUBSCRIBE'\r\n";
        case Subscribe::kOtherAnswer:
          return "+OK\r\n";
        case Subscribe::kSilent:
          return RespPeer::NoReply();
      }
    }
    ++lookups_;
    if (master_.empty()) return "*-1\r\n";
    const size_t colon = master_.find(':');
    return "*2\r\n" + RespPeer::Bulk(master_.substr(0, colon)) +
           RespPeer::Bulk(master_.substr(colon + 1));
  }

  const Subscribe subscribe_;
  std::mutex mutex_;
  std::string master_;
  int lookups_ = 0;
  int subscriptions_ = 0;
  RespPeer peer_;
};

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_REDIS_FAKE_SENTINEL_H_
