/*
 * Splits the Sentinel's address once, in the constructor, and then asks for the group's master
 * over a fresh Connection on each lookup. Failed lookups leave their reason in error_; a
 * successful one does not clear it, so lastError() has meaning only after masterAddress() returned
 * false.
 */
#include "redis/redis_sentinel.h"

#include <stdexcept>
#include <string_view>

#include "redis/redis_connection.h"
#include "redis/text_conversions.h"

namespace korvelan::redis {
namespace {

// An element may be nil or an integer, so its type is checked before str and len are used.
bool IsText(const redisReply* r) { return r != nullptr && r->type == REDIS_REPLY_STRING; }

}  // namespace

RedisSentinel::RedisSentinel(const std::u16string& address, const std::u16string& masterName,
                             int32_t timeout) {
  const size_t colon = address.find(u':');
  // Returning here leaves host_ empty, which is what masterAddress() tests, and port_ 0, so
  // address() gives ":0".
  if (colon == std::u16string::npos || colon == 0) return;
  int64_t port = 0;
  switch (readInt64(std::u16string_view(address).substr(colon + 1), port)) {
    case NumberRead::kNoDigits:
      throw std::invalid_argument("sentinel port is no number");
    case NumberRead::kOutOfRange:
      throw std::out_of_range("sentinel port out of range");
    case NumberRead::kOk:
      break;
  }
  // A port that TCP does not have would otherwise be cut to one that it has.
  if (port < 1 || port > 65535) throw std::out_of_range("sentinel port out of range");
  host_ = toUtf8(std::u16string_view(address).substr(0, colon));
  port_ = static_cast<int32_t>(port);
  masterName_ = toUtf8(masterName);
  // Passed to Connection::Open, where it bounds the connect and also each wait of the exchange.
  connectTimeout_.tv_sec = timeout;
  connectTimeout_.tv_usec = 0;
}

std::u16string RedisSentinel::address() const { return fromUtf8(host_) + u":" + decimal16(port_); }

bool RedisSentinel::masterAddress(std::string& result) {
  if (host_.empty()) {
    error_ = "no sentinel address configured";
    return false;
  }
  std::string failure;
  const std::unique_ptr<Connection> connection =
      Connection::Open(host_, port_, static_cast<int32_t>(connectTimeout_.tv_sec), failure);
  if (!connection) {
    error_ = failure.empty() ? "can't connect to sentinel " + host_ : failure;
    return false;
  }
  CommandText lookup;
  lookup.arg("SENTINEL").arg("get-master-addr-by-name").arg(masterName_);
  bool sent = false;
  // sent is not looked at: a lookup changes nothing, so it makes no difference whether it ran.
  const ReplyPtr reply = connection->exchange(lookup, failure, sent);
  if (!reply) {
    error_ = failure;
    return false;
  }
  if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 2) {
    const redisReply* ip = reply->element[0];
    const redisReply* port = reply->element[1];
    if (!IsText(ip) || !IsText(port)) {
      error_ = "malformed master address reply";
      return false;
    }
    result.assign(ip->str, ip->len);
    result += ':';
    result.append(port->str, port->len);
    return true;
  }
  if (reply->type == REDIS_REPLY_ERROR) {
    error_.assign(reply->str, reply->len);
    return false;
  }
  // A nil reply (an unknown group) and other shapes keep the earlier text.
  return false;
}

std::u16string RedisSentinel::lastError() const {
  return fromUtf8("sentinel: " + host_ + ": " + error_);
}

}  // namespace korvelan::redis
