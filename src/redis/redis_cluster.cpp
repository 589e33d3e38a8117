#include "redis/redis_cluster.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "common/c_boundary.h"
#include "redis/cmd_params.h"
#include "redis/redis_connection.h"
#include "redis/redis_single.h"
#include "redis/text_conversions.h"

namespace korvelan::redis {

using detail::kAllOnes;

namespace {

constexpr char16_t kFailoverInProgress[] =
    u"a failover is in progress: the command was held for the time-out and not sent";
constexpr char16_t kOutcomeUnknown[] =
    u"; the command went out and its reply was lost: its outcome is unknown, and it is not "
    u"repeated";

// Asks a connected server for its ROLE: true only when it answers that it is a replica. A
// server that refuses ROLE or answers otherwise counts as a master and leaves no error text; a
// lost connection leaves the server disconnected with the connection's text.
bool AnswersAsReplica(RedisSingle& server) {
  const redisReply* reply = server.ask("ROLE");
  if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || reply->elements == 0) return false;
  const redisReply* role = reply->element[0];
  if (role->type != REDIS_REPLY_STRING) return false;
  const std::string_view name(role->str, role->len);
  return name == "slave" || name == "replica";
}

}  // namespace

RedisCluster::RedisCluster(const std::u16string& masterName,
                           const std::vector<std::shared_ptr<RedisSentinel>>& sentinels,
                           const std::u16string& password, int32_t timeout)
    : masterName_(masterName), password_(password), sentinels_(sentinels), timeout_(timeout) {
  watch_ = std::make_unique<MasterSwitchWatch>(sentinels_, toUtf8(masterName_), timeout_);
  reconnect();
}

RedisCluster::~RedisCluster() {
  sentinels_.clear();
  master_.reset();
  watch_.reset();
}

bool RedisCluster::reconnect() {
  error_.clear();
  master_.reset();
  masterAddress_.clear();
  for (const auto& sentinel : sentinels_) {
    std::string address;
    if (!sentinel->masterAddress(address)) {
      error_ = sentinel->lastError();
      continue;
    }
    auto candidate = std::make_unique<RedisSingle>(fromUtf8(address), password_, timeout_);
    // A Sentinel that has not yet learnt of a failover names the old master, which turns replica
    // in time: it names no master now.
    if (AnswersAsReplica(*candidate)) continue;
    // The first Sentinel that names a master decides, reachable or not.
    master_ = std::move(candidate);
    masterAddress_ = address;
    break;
  }
  if (!master_) return false;
  if (master_->connected()) {
    // The texts of Sentinels that failed before this one belong to no failure of this call.
    error_.clear();
    return true;
  }
  error_ = master_->lastError();
  master_.reset();
  return false;
}

bool RedisCluster::follow(const std::string& address) {
  auto candidate = std::make_unique<RedisSingle>(fromUtf8(address), password_, timeout_);
  if (!candidate->connected() || AnswersAsReplica(*candidate)) return false;
  master_ = std::move(candidate);
  masterAddress_ = address;
  error_.clear();
  return true;
}

bool RedisCluster::haveMaster() {
  watch_->look();
  if (watch_->failingOver()) {
    // A command sent to the old master now may be taken and then lost with its data.
    const auto until =
        MasterSwitchWatch::Clock::now() + std::chrono::seconds(std::max(timeout_, 0));
    while (watch_->failingOver() && MasterSwitchWatch::Clock::now() < until) watch_->wait(until);
    if (watch_->failingOver()) {
      // Whatever became of the failover, the next call asks the Sentinels afresh.
      watch_->endFailover();
      master_.reset();
      error_ = kFailoverInProgress;
      return false;
    }
  }
  const std::string announced = watch_->takeNewMaster();
  if (!announced.empty() && announced != masterAddress_) {
    // A master that the Sentinels have replaced may still take writes until they demote it, and
    // its data is then thrown away.
    master_.reset();
    return follow(announced) || reconnect();
  }
  if (master_ && master_->connected()) return true;
  return reconnect();
}

template <class R, class Op>
R RedisCluster::once(R failure, Op op) {
  error_.clear();
  if (!haveMaster()) return failure;
  return op(*master_);
}

template <class R, class Op>
R RedisCluster::run(R failure, Op op) {
  error_.clear();
  if (!haveMaster()) return failure;
  R result = op(*master_);
  if (master_->lastError().empty()) return result;
  if (master_->outcomeUnknown()) {
    error_ = master_->lastError() + kOutcomeUnknown;
    return result;
  }
  master_.reset();
  if (!haveMaster()) return failure;
  return op(*master_);
}

bool RedisCluster::getString(const std::u16string& key, std::u16string& value, bool& isNil) {
  return run(false, [&](RedisClientInterface& m) { return m.getString(key, value, isNil); });
}

const char16_t* RedisCluster::getStringRef(const std::u16string& key) {
  // The cast fixes the result type of run(); a bare nullptr would deduce std::nullptr_t, which
  // cannot hold the text pointer.
  return run(static_cast<const char16_t*>(nullptr),
             [&](RedisClientInterface& m) { return m.getStringRef(key); });
}

bool RedisCluster::setString(const std::u16string& key, const std::u16string& value, int32_t expire,
                             bool onlyIfAbsent) {
  return run(false, [&](RedisClientInterface& m) {
    return m.setString(key, value, expire, onlyIfAbsent);
  });
}

bool RedisCluster::getNum(const std::u16string& key, int64_t& value, bool& isNil) {
  return run(false, [&](RedisClientInterface& m) { return m.getNum(key, value, isNil); });
}

bool RedisCluster::setNum(const std::u16string& key, int64_t value, int32_t expire,
                          bool onlyIfAbsent) {
  return run(false,
             [&](RedisClientInterface& m) { return m.setNum(key, value, expire, onlyIfAbsent); });
}

bool RedisCluster::getBinary(const std::u16string& key, void** data, uint64_t& size, bool& isNil) {
  return run(false, [&](RedisClientInterface& m) { return m.getBinary(key, data, size, isNil); });
}

bool RedisCluster::setBinary(const std::u16string& key, const void* data, uint64_t size,
                             int32_t expire, bool onlyIfAbsent) {
  const auto op = [&](RedisClientInterface& m) {
    return m.setBinary(key, data, size, expire, onlyIfAbsent);
  };
  // The master refuses missing data without sending anything; another master would too.
  return RefusesData(data, size) ? once(false, op) : run(false, op);
}

uint64_t RedisCluster::appendBinary(const std::u16string& key, const void* data, uint64_t size) {
  const auto op = [&](RedisClientInterface& m) { return m.appendBinary(key, data, size); };
  return RefusesData(data, size) ? once(kAllOnes, op) : run(kAllOnes, op);
}

bool RedisCluster::delKey(const std::u16string& key) {
  return run(false, [&](RedisClientInterface& m) { return m.delKey(key); });
}

bool RedisCluster::lockKey(const std::u16string& key, int32_t timeout) {
  return run(false, [&](RedisClientInterface& m) { return m.lockKey(key, timeout); });
}

bool RedisCluster::lockedKey(const std::u16string& key) {
  return run(false, [&](RedisClientInterface& m) { return m.lockedKey(key); });
}

bool RedisCluster::unlockKey(const std::u16string& key) {
  return run(false, [&](RedisClientInterface& m) { return m.unlockKey(key); });
}

bool RedisCluster::incrKey(const std::u16string& key, int64_t& value) {
  return run(false, [&](RedisClientInterface& m) { return m.incrKey(key, value); });
}

double RedisCluster::lastCommandDuration() {
  return once(0.0, [](RedisClientInterface& m) { return m.lastCommandDuration(); });
}

void RedisCluster::accDurationReset() {
  once(0, [](RedisClientInterface& m) {
    m.accDurationReset();
    return 0;
  });
}

double RedisCluster::accDurationGet() {
  return once(0.0, [](RedisClientInterface& m) { return m.accDurationGet(); });
}

std::u16string RedisCluster::lastError() const {
  if (!error_.empty()) return error_;
  if (master_) return master_->lastError();
  // Reached when there is neither a stored text nor a master, as with an empty Sentinel list.
  return u"not even one alive single instance of redis";
}

// Only looks and never reconnects, so false here does not mean that the next operation will fail.
bool RedisCluster::connected() const { return master_ && master_->connected(); }

// Rebuilds the text in the option form that RedisClient parses. Group "main", one Sentinel with
// address A, no password and timeout 6 give "-rn main -r0 A -rr 6", followed by NoIniParam(). The
// returned reference is to a member that the next call overwrites.
const std::u16string& RedisCluster::cmdParams() {
  cmdParamsText_ = u"-rn " + masterName_;
  int64_t index = 0;
  for (const auto& sentinel : sentinels_) {
    // Numbered by place in the list, whatever digits their settings had.
    cmdParamsText_ += u" -r" + decimal16(index++) + u" " + sentinel->address();
  }
  if (!password_.empty()) cmdParamsText_ += u" -rp " + password_;
  cmdParamsText_ += u" -rr " + decimal16(timeout_);
  cmdParamsText_ += NoIniParam();
  return cmdParamsText_;
}

}  // namespace korvelan::redis
