#include "redis/master_switch_watch.h"

#include <algorithm>

#include "platform/tcp_socket.h"
#include "redis/redis_connection.h"

namespace korvelan::redis {
namespace {

using std::chrono::milliseconds;

constexpr char kSelected[] = "+selected-slave";
constexpr char kSwitch[] = "+switch-master";
constexpr char kAbortPattern[] = "-failover-abort-*";
constexpr std::string_view kAbort = "-failover-abort-";

// The wait before making a closed subscription again; doubled after each failed attempt, back
// to the first once a Sentinel confirms.
constexpr milliseconds kFirstBackOff{100};
constexpr milliseconds kLongestBackOff{5000};
// The longest single wait of wait(), so that subscriptions due again are made meanwhile.
constexpr int kLongestPollMs = 100;

std::string_view Text(const redisReply* r) {
  if (r == nullptr || r->type != REDIS_REPLY_STRING) return {};
  return std::string_view(r->str, r->len);
}

// The blank-separated words of an announcement.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The two subscriptions, written at once to a Sentinel that has just taken the connection.
const std::string& SubscribeText() {
  static const std::string text = [] {
    CommandText subscribe;
    subscribe.arg("SUBSCRIBE").arg(kSelected).arg(kSwitch);
    CommandText pattern;
    pattern.arg("PSUBSCRIBE").arg(kAbortPattern);
    std::string out;
    for (CommandText* c : {&subscribe, &pattern}) {
      iovec pieces[4];
      const size_t n = c->pieces(pieces);
      for (size_t i = 0; i < n; ++i) {
        out.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
      }
    }
    return out;
  }();
  return text;
}

}  // namespace

struct MasterSwitchWatch::Subscription {
  enum class State { kWaiting, kConnecting, kOpen };

  platform::TcpAddress address;
  State state = State::kWaiting;
  platform::UniqueFd fd{-1};
  ReaderPtr reader;
  // kWaiting: when to make it again; kConnecting: when to give up.
  Clock::time_point due;
  milliseconds backOff = kFirstBackOff;
};

MasterSwitchWatch::MasterSwitchWatch(const std::vector<std::shared_ptr<RedisSentinel>>& sentinels,
                                     std::string group, int32_t timeout)
    : group_(std::move(group)), timeout_(milliseconds(timeout > 0 ? timeout * 1000LL : 0)) {
  for (const auto& sentinel : sentinels) {
    if (sentinel->host().empty()) continue;
    std::string error;
    const std::vector<platform::TcpAddress> addresses =
        platform::ResolveTcp(sentinel->host(), sentinel->port(), error);
    if (addresses.empty()) continue;
    auto s = std::make_unique<Subscription>();
    s->address = addresses.front();
    s->due = Clock::time_point::min();
    subscriptions_.push_back(std::move(s));
  }
  pass(0);
}

MasterSwitchWatch::~MasterSwitchWatch() = default;

std::string MasterSwitchWatch::takeNewMaster() { return std::exchange(newMaster_, {}); }

void MasterSwitchWatch::look() { pass(0); }

void MasterSwitchWatch::wait(Clock::time_point until) {
  const bool wasFailingOver = failingOver_;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    pass(static_cast<int>(std::min<int64_t>(left, kLongestPollMs)));
    if (failingOver_ != wasFailingOver || !newMaster_.empty()) return;
  }
}

void MasterSwitchWatch::closeAndRetry(Subscription& s, Clock::time_point now) {
  s.fd.Reset(-1);
  s.reader.reset();
  s.state = Subscription::State::kWaiting;
  s.due = now + s.backOff;
  s.backOff = std::min(s.backOff * 2, kLongestBackOff);
}

void MasterSwitchWatch::pass(int timeoutMs) {
  // The clock is read only when a subscription is being made or waits to be.
  bool allOpen = true;
  for (const auto& s : subscriptions_) allOpen = allOpen && s->state == Subscription::State::kOpen;
  const Clock::time_point now = allOpen ? Clock::time_point() : Clock::now();
  polled_.clear();
  polledFor_.clear();
  for (const auto& owned : subscriptions_) {
    Subscription& s = *owned;
    if (s.state == Subscription::State::kWaiting && now >= s.due) {
      s.fd = platform::StartConnect(s.address);
      if (!s.fd.Ok()) {
        closeAndRetry(s, now);
        continue;
      }
      s.state = Subscription::State::kConnecting;
      s.due = now + timeout_;
    }
    if (s.state == Subscription::State::kConnecting && timeout_.count() > 0 && now >= s.due) {
      closeAndRetry(s, now);
      continue;
    }
    if (s.state == Subscription::State::kWaiting) continue;
    const short events = s.state == Subscription::State::kOpen ? POLLIN : POLLOUT;
    polled_.push_back({s.fd.Get(), events, 0});
    polledFor_.push_back(&s);
  }
  if (polled_.empty()) {
    if (timeoutMs > 0) platform::PollFor(nullptr, 0, timeoutMs);
    return;
  }
  if (platform::PollFor(polled_.data(), polled_.size(), timeoutMs) <= 0) return;
  for (size_t i = 0; i < polled_.size(); ++i) {
    if (polled_[i].revents == 0) continue;
    Subscription& s = *polledFor_[i];
    if (s.state == Subscription::State::kConnecting) {
      switch (platform::ConnectOutcome(s.fd.Get())) {
        case platform::ConnectState::kPending:
          break;
        case platform::ConnectState::kConnected:
          // The confirmation is not waited for: it is read, like every announcement, when it is
          // there.
          if (!platform::SendNow(s.fd.Get(), SubscribeText())) {
            closeAndRetry(s, Clock::now());
            break;
          }
          s.reader.reset(redisReaderCreate());
          s.state = Subscription::State::kOpen;
          break;
        case platform::ConnectState::kFailed:
          closeAndRetry(s, Clock::now());
          break;
      }
    } else if (!read(s)) {
      closeAndRetry(s, Clock::now());
    }
  }
}

bool MasterSwitchWatch::read(Subscription& s) {
  char chunk[4096];
  // What came before a hang-up still counts: a Sentinel may announce and then go.
  bool open = true;
  for (;;) {
    size_t received = 0;
    open = platform::ReceiveNow(s.fd.Get(), chunk, sizeof chunk, received);
    if (received == 0) break;
    if (redisReaderFeed(s.reader.get(), chunk, received) != REDIS_OK) return false;
  }
  for (;;) {
    void* raw = nullptr;
    if (redisReaderGetReply(s.reader.get(), &raw) != REDIS_OK) return false;
    if (raw == nullptr) return open;
    const ReplyPtr reply(static_cast<redisReply*>(raw));
    // A refusal, or something that is no part of a subscription: this Sentinel gives no
    // announcements now, and is asked again later.
    if (!take(s, *reply)) return false;
  }
}

bool MasterSwitchWatch::take(Subscription& s, const redisReply& reply) {
  if (reply.type != REDIS_REPLY_ARRAY || reply.elements < 3) return false;
  const std::string_view kind = Text(reply.element[0]);
  if (kind == "subscribe" || kind == "psubscribe") {
    s.backOff = kFirstBackOff;
    return true;
  }
  if (kind == "message" && reply.elements == 3) {
    announced(Text(reply.element[1]), Text(reply.element[2]));
    return true;
  }
  if (kind == "pmessage" && reply.elements == 4) {
    announced(Text(reply.element[2]), Text(reply.element[3]));
    return true;
  }
  return false;
}

void MasterSwitchWatch::announced(std::string_view channel, std::string_view text) {
  const std::vector<std::string_view> words = Words(text);
  if (channel == kSelected) {
    // "slave <ip:port> <ip> <port> @ <group> <master ip> <master port>"
    const auto at = std::find(words.begin(), words.end(), "@");
    if (at != words.end() && at + 1 != words.end() && at[1] == group_) failingOver_ = true;
  } else if (channel == kSwitch) {
    // "<group> <old ip> <old port> <new ip> <new port>"
    if (words.size() == 5 && words[0] == group_) {
      newMaster_ = std::string(words[3]) + ":" + std::string(words[4]);
      failingOver_ = false;
    }
  } else if (channel.substr(0, kAbort.size()) == kAbort) {
    // "master <group> <ip> <port>"
    if (words.size() >= 2 && words[0] == "master" && words[1] == group_) failingOver_ = false;
  }
}

}  // namespace korvelan::redis
