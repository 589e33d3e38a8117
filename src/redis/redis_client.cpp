/*
 * Settings reach a client by way of environment variables: the argument constructor writes its
 * options there, and init() reads them back and picks the implementation held in impl_. That is a
 * RedisCluster when a group and at least one Sentinel are set, otherwise a RedisSingle. The
 * remaining methods forward to impl_, and while there is none they return a fixed failure value or
 * do nothing. Since the variables outlast the constructor, a client built later also sees what an
 * earlier one wrote.
 */
#include "korvelan/redis/redis_client.h"

#include <stdexcept>
#include <vector>

#include "common/c_boundary.h"
#include "platform/environment.h"
#include "redis/redis_cluster.h"
#include "redis/redis_sentinel.h"
#include "redis/redis_single.h"
#include "redis/text_conversions.h"

namespace korvelan::redis {

using detail::kAllOnes;

namespace {

using platform::GetEnv;
using platform::SetEnv;

constexpr int32_t kDefaultTimeout = 6;
constexpr char16_t kDefaultEndpoint[] = u"127.0.0.1:6379";

// The options that take a value, and the variable each one writes.
struct ValueOption {
  std::u16string_view option;
  const char16_t* variable;
};
constexpr ValueOption kValueOptions[] = {
    {u"-rh", u"VELMORREDISHOST"},
    {u"-rn", u"VELMORREDISCLUSTERNAME"},
    {u"-rp", u"VELMORREDISPASSWORD"},
    {u"-rr", u"VELMORREDISTIMEOUT"},
};

// A null entry reads as empty text: it matches no option, and as an option's value it writes an
// empty setting.
std::u16string_view Entry(const char16_t* const* argv, int64_t i) {
  return argv[i] != nullptr ? std::u16string_view(argv[i]) : std::u16string_view();
}

// Matches exactly "-r0" to "-r9". The length test keeps out "-r10", and the digit test keeps this
// apart from "-rh" and the other lettered options.
bool IsSentinelOption(std::u16string_view entry) {
  return entry.size() == 3 && entry[0] == u'-' && entry[1] == u'r' && entry[2] >= u'0' &&
         entry[2] <= u'9';
}

// Used for writing and for reading, so both sides agree on the name: "-r3" ends up in
// VELMORREDISSENTINEL3.
std::u16string SentinelVariable(char16_t digit) {
  return std::u16string(u"VELMORREDISSENTINEL") + digit;
}

// Copies the Redis options of the list into the environment; true when "-noini" was among them.
bool CopyArgumentsToEnvironment(int64_t argc, const char16_t* const* argv) {
  // Set before the list is looked at, even for a null list. With it at "1", init() falls back to
  // the default endpoint when no host is given; "-noini" below turns that off.
  SetEnv(u"VELMORBYINI", u"1");
  bool noIni = false;
  if (argv == nullptr) return false;
  for (int64_t i = 0; i < argc; ++i) {
    const std::u16string_view entry = Entry(argv, i);
    if (entry == u"-noini") {
      SetEnv(u"VELMORBYINI", u"0");
      noIni = true;
    }
    // "-noini" is tested before this check because it takes no value, so it also counts in last
    // place.
    if (i + 1 >= argc) break;  // an option that takes a value and stands last is ignored
    const ValueOption* match = nullptr;
    for (const ValueOption& option : kValueOptions) {
      if (entry == option.option) match = &option;
    }
    if (match != nullptr) {
      // Stepping i here consumes the value, so a value that looks like an option is not read as
      // one: "-rp", "-noini" stores "-noini" as the password and leaves noIni false.
      SetEnv(match->variable, Entry(argv, ++i));
    } else if (IsSentinelOption(entry)) {
      SetEnv(SentinelVariable(entry[2]), Entry(argv, ++i));
    }
  }
  return noIni;
}

}  // namespace

// Works from the environment as it stands and does not write VELMORBYINI, so with none of the
// variables set there is no impl_.
RedisClient::RedisClient() { init(); }

RedisClient::RedisClient(int64_t argc, const char16_t* const* argv, bool connect) {
  const bool noIni = CopyArgumentsToEnvironment(argc, argv);
  // When neither holds, the settings are stored but impl_ stays empty, and operations fail until
  // init() runs.
  if (noIni || connect) init();
}

RedisClientInterface::~RedisClientInterface() = default;

RedisClient::~RedisClient() = default;

// False means either that nothing was configured or that the chosen implementation is not
// connected. In the second case impl_ is kept, so lastError() can give the reason.
bool RedisClient::init() {
  const std::u16string group = GetEnv(u"VELMORREDISCLUSTERNAME").value_or(u"");
  int32_t timeout = kDefaultTimeout;
  if (const auto text = GetEnv(u"VELMORREDISTIMEOUT")) {
    // Text that readInt32 gives no value for counts like an unset variable: 6 seconds.
    timeout = readInt32(*text).value_or(kDefaultTimeout);
  }
  std::vector<std::shared_ptr<RedisSentinel>> sentinels;
  if (!group.empty()) {
    // Digit order is the order in which RedisCluster asks the Sentinels. Gaps are allowed: with
    // only 0 and 3 set the list has two entries, which cmdParams() shows as -r0 and -r1.
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
      const auto address = GetEnv(SentinelVariable(digit));
      if (!address) continue;
      try {
        // Only a bad port throws. An address without a colon yields an unconfigured Sentinel that
        // still counts, so it is enough to choose RedisCluster below.
        sentinels.push_back(std::make_shared<RedisSentinel>(*address, group, timeout));
      } catch (const std::invalid_argument&) {
        // A Sentinel whose port is no number is left out.
      } catch (const std::out_of_range&) {
      }
    }
  }
  std::u16string endpoint = kDefaultEndpoint;
  const auto host = GetEnv(u"VELMORREDISHOST");
  if (host) endpoint = *host;
  const std::u16string password = GetEnv(u"VELMORREDISPASSWORD").value_or(u"");
  const auto byIni = GetEnv(u"VELMORBYINI");

  // The group goes before a host that is set as well. A group whose Sentinels were all left out
  // falls through to the single server. There, VELMORNET counts by being set at all, and
  // VELMORBYINI by any text but "0".
  if (!group.empty() && !sentinels.empty()) {
    impl_ = std::make_unique<RedisCluster>(group, sentinels, password, timeout);
  } else if (host || GetEnv(u"VELMORNET") || (byIni && *byIni != u"0")) {
    impl_ = std::make_unique<RedisSingle>(endpoint, password, timeout);
  } else {
    return false;
  }
  return impl_->connected();
}

// Without impl_ the output arguments are left untouched, so callers must look at the result first.
bool RedisClient::getString(const std::u16string& key, std::u16string& value, bool& isNil) {
  return impl_ ? impl_->getString(key, value, isNil) : false;
}

const char16_t* RedisClient::getStringRef(const std::u16string& key) {
  return impl_ ? impl_->getStringRef(key) : nullptr;
}

bool RedisClient::setString(const std::u16string& key, const std::u16string& value, int32_t expire,
                            bool onlyIfAbsent) {
  return impl_ ? impl_->setString(key, value, expire, onlyIfAbsent) : false;
}

bool RedisClient::getNum(const std::u16string& key, int64_t& value, bool& isNil) {
  return impl_ ? impl_->getNum(key, value, isNil) : false;
}

bool RedisClient::setNum(const std::u16string& key, int64_t value, int32_t expire,
                         bool onlyIfAbsent) {
  return impl_ ? impl_->setNum(key, value, expire, onlyIfAbsent) : false;
}

bool RedisClient::getBinary(const std::u16string& key, void** data, uint64_t& size, bool& isNil) {
  return impl_ ? impl_->getBinary(key, data, size, isNil) : false;
}

bool RedisClient::setBinary(const std::u16string& key, const void* data, uint64_t size,
                            int32_t expire, bool onlyIfAbsent) {
  return impl_ ? impl_->setBinary(key, data, size, expire, onlyIfAbsent) : false;
}

// Failure is kAllOnes here, as in RedisCluster, and not 0.
uint64_t RedisClient::appendBinary(const std::u16string& key, const void* data, uint64_t size) {
  return impl_ ? impl_->appendBinary(key, data, size) : kAllOnes;
}

bool RedisClient::delKey(const std::u16string& key) { return impl_ ? impl_->delKey(key) : false; }

bool RedisClient::lockKey(const std::u16string& key, int32_t timeout) {
  return impl_ ? impl_->lockKey(key, timeout) : false;
}

bool RedisClient::lockedKey(const std::u16string& key) {
  return impl_ ? impl_->lockedKey(key) : false;
}

bool RedisClient::unlockKey(const std::u16string& key) {
  return impl_ ? impl_->unlockKey(key) : false;
}

bool RedisClient::incrKey(const std::u16string& key, int64_t& value) {
  return impl_ ? impl_->incrKey(key, value) : false;
}

double RedisClient::lastCommandDuration() { return impl_ ? impl_->lastCommandDuration() : 0.0; }

void RedisClient::accDurationReset() {
  if (impl_) impl_->accDurationReset();
}

double RedisClient::accDurationGet() { return impl_ ? impl_->accDurationGet() : 0.0; }

// Empty text does not prove success: without impl_ calls fail and this stays empty.
std::u16string RedisClient::lastError() const { return impl_ ? impl_->lastError() : u""; }

bool RedisClient::connected() const { return impl_ ? impl_->connected() : false; }

// Returns a reference, hence the member emptyParams_ instead of a temporary. RedisCluster rebuilds
// its text on each call, so copy it if it must last.
const std::u16string& RedisClient::cmdParams() { return impl_ ? impl_->cmdParams() : emptyParams_; }

}  // namespace korvelan::redis
