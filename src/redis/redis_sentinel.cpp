#include "redis/redis_sentinel.h"

#include <fcntl.h>
#include <poll.h>

#include <limits>
#include <stdexcept>
#include <string_view>

#include "redis/redis_connection.h"
#include "redis/text_conversions.h"

namespace korvelan::redis {
namespace {

constexpr char kSwitchChannel[] = "+switch-master";

bool IsText(const redisReply* r) { return r != nullptr && r->type == REDIS_REPLY_STRING; }

bool TextIs(const redisReply* r, std::string_view text) {
  return IsText(r) && std::string_view(r->str, r->len) == text;
}

}  // namespace

RedisSentinel::RedisSentinel(const std::u16string& address, const std::u16string& masterName,
                             int32_t timeout) {
  const size_t colon = address.find(u':');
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
  if (port < std::numeric_limits<int32_t>::min() || port > std::numeric_limits<int32_t>::max())
    throw std::out_of_range("sentinel port out of range");
  host_ = toUtf8(std::u16string_view(address).substr(0, colon));
  port_ = static_cast<int32_t>(port);
  masterName_ = toUtf8(masterName);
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
  const ContextPtr context = Connect(host_, port_, connectTimeout_, failure);
  if (!context) {
    error_ = failure.empty() ? "can't connect to sentinel " + host_ : failure;
    return false;
  }
  const ReplyPtr reply(
      Command(context.get(), "SENTINEL get-master-addr-by-name %s", masterName_.c_str()));
  if (!reply) {
    error_ = context->errstr;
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
  // A nil reply (an unknown group) and other shapes keep the earlier text unless the
  // connection itself reports a failure.
  if (context->err != 0) error_ = context->errstr;
  return false;
}

std::unique_ptr<MasterSwitchWatch> RedisSentinel::watchSwitches() const {
  if (host_.empty()) return nullptr;
  std::string failure;
  ContextPtr context = Connect(host_, port_, connectTimeout_, failure);
  if (!context) return nullptr;
  // The confirmation is not waited for: it is read, like every announcement, when it is there.
  if (!Send(context.get(), "SUBSCRIBE %s", kSwitchChannel)) return nullptr;
  // From here on hiredis only reads what has arrived, and the socket never makes it wait.
  const int flags = ::fcntl(context->fd, F_GETFL);
  if (flags < 0 || ::fcntl(context->fd, F_SETFL, flags | O_NONBLOCK) < 0) return nullptr;
  context->flags &= ~REDIS_BLOCK;
  return std::make_unique<MasterSwitchWatch>(std::move(context), masterName_);
}

std::u16string RedisSentinel::lastError() const {
  return fromUtf8("sentinel: " + host_ + ": " + error_);
}

MasterSwitchWatch::MasterSwitchWatch(ContextPtr context, std::string masterName)
    : context_(std::move(context)), masterName_(std::move(masterName)) {}

bool MasterSwitchWatch::switched() {
  if (!context_) return false;
  pollfd arrived{context_->fd, POLLIN, 0};
  if (::poll(&arrived, 1, 0) <= 0) return false;
  if (redisBufferRead(context_.get()) != REDIS_OK) {
    context_.reset();
    return false;
  }
  bool switched = false;
  for (;;) {
    void* raw = nullptr;
    if (redisGetReplyFromReader(context_.get(), &raw) != REDIS_OK) {
      context_.reset();
      return switched;
    }
    if (raw == nullptr) return switched;
    const ReplyPtr reply(static_cast<redisReply*>(raw));
    switch (classify(*reply)) {
      case Message::kOther:
        break;
      case Message::kSwitch:
        switched = true;
        break;
      case Message::kNoSubscription:
        // A refusal, or something that is no part of a subscription: this Sentinel gives no
        // announcements, and the client goes on without them.
        context_.reset();
        return switched;
    }
  }
}

MasterSwitchWatch::Message MasterSwitchWatch::classify(const redisReply& reply) const {
  if (reply.type != REDIS_REPLY_ARRAY || reply.elements != 3 ||
      !TextIs(reply.element[1], kSwitchChannel)) {
    return Message::kNoSubscription;
  }
  if (TextIs(reply.element[0], "subscribe")) return Message::kOther;
  if (!TextIs(reply.element[0], "message") || !IsText(reply.element[2])) {
    return Message::kNoSubscription;
  }
  // "<group> <old ip> <old port> <new ip> <new port>"
  const std::string_view text(reply.element[2]->str, reply.element[2]->len);
  return text.substr(0, text.find(' ')) == masterName_ ? Message::kSwitch : Message::kOther;
}

}  // namespace korvelan::redis
