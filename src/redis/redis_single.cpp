#include "redis/redis_single.h"

#include <cstring>

#include "common/c_boundary.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "redis/redis_connection.h"
#include "redis/text_conversions.h"

namespace korvelan::redis {

using detail::kAllOnes;

namespace {

// The client name's buffer on the original platform held 1024 characters with its NUL.
constexpr size_t kMaxProcessName = 1023;

std::string ClientName() {
  std::string name = platform::ProcessBaseName();
  if (name.size() > kMaxProcessName) name.resize(kMaxProcessName);
  return name + "-" + decimal8(platform::ProcessId());
}

// Text of a string reply up to its first NUL byte.
std::string_view TextUpToNul(const redisReply& r) {
  return std::string_view(r.str, ::strnlen(r.str, r.len));
}

bool StatusIs(const redisReply* r, std::string_view text) {
  return r != nullptr && r->type == REDIS_REPLY_STATUS && std::string_view(r->str, r->len) == text;
}

std::u16string LockKey(const std::u16string& key) { return key + u":lock"; }

// The bytes of a "%b" argument: a null pointer stands for no bytes at all, and is only taken
// with a size of 0 (refusesData).
const void* Bytes(const void* data) {
  static const char kNothing = 0;
  return data != nullptr ? data : &kNothing;
}
constexpr char kNoData[] = "null data with a non-zero size";

// A command argument on its way to "%s" or "%b": a wide text becomes its UTF-8 form, which
// lives until the command has been sent, and goes as a C text; anything else goes as it is.
std::string Utf8(const std::u16string& text) { return toUtf8(text); }
template <class T>
T Utf8(T value) {
  return value;
}
const char* CArg(const std::string& text) { return text.c_str(); }
template <class T>
T CArg(T value) {
  return value;
}

bool WordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// A server text with the password taken out where it stands apart from the words around it,
// as a peer that quotes it back writes it. Inside a longer word it is part of the server's own
// text and stays, so that a short password ("e") does not mangle the refusal that it comes with.
std::string WithoutPassword(std::string text, const std::string& password) {
  if (password.empty()) return text;
  for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 1)) {
    const size_t end = at + password.size();
    if ((at > 0 && WordByte(text[at - 1])) || (end < text.size() && WordByte(text[end]))) continue;
    text.replace(at, password.size(), "***");
    at += 2;
  }
  return text;
}

}  // namespace

std::u16string NoIniParam() {
  const std::optional<std::u16string> byIni = platform::GetEnv(u"VELMORBYINI");
  if (byIni && !byIni->empty() && (*byIni)[0] == u'0') return u" -noini";
  return {};
}

RedisSingle::RedisSingle(const std::u16string& endpoint, const std::u16string& password,
                         int32_t timeout)
    : password_(toUtf8(password)) {
  connectTimeout_.tv_sec = timeout;
  connectTimeout_.tv_usec = 0;
  const size_t colon = endpoint.find(u':');
  if (colon == std::u16string::npos || colon == 0) return;
  const std::optional<int32_t> port = readInt32(std::u16string_view(endpoint).substr(colon + 1));
  if (!port) return;
  host_ = toUtf8(std::u16string_view(endpoint).substr(0, colon));
  port_ = *port;
  connect();
}

RedisSingle::~RedisSingle() {
  reply_.reset();
  context_.reset();
}

template <class... Args>
bool RedisSingle::command(const char* format, const Args&... args) {
  return connect() && send(format, args...);
}

template <class... Args>
bool RedisSingle::send(const char* format, const Args&... args) {
  const Clock::time_point t0 = Clock::now();
  reply_.reset(Command(context_.get(), format, CArg(Utf8(args))...));
  recordDuration(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  return !checkError();
}

bool RedisSingle::connect() {
  error_.clear();
  if (connected_) return true;
  // The new connection replaces the old one whatever the outcome.
  context_.reset();
  context_ = Connect(host_, port_, connectTimeout_, error_);
  if (!context_) {
    if (error_.empty()) error_ = "can't connect to redis host " + host_ + ":" + decimal8(port_);
    return false;
  }
  // A reply other than the one awaited fails the handshake with no text: the send that got it
  // left the text empty.
  if (!password_.empty()) {
    if (!send("AUTH %s", password_.c_str())) return handshakeFailed();
    if (!StatusIs(reply_.get(), "OK")) return false;
  }
  const std::string name = ClientName();
  if (send("CLIENT SETNAME %s", name.c_str()) && StatusIs(reply_.get(), "OK")) {
    connected_ = true;
    return true;
  }
  // A refused name (one with a blank, say) is no failure: the ping decides.
  error_.clear();
  if (!send("PING")) return handshakeFailed();
  if (!StatusIs(reply_.get(), "PONG")) return false;
  connected_ = true;
  return true;
}

bool RedisSingle::handshakeFailed() {
  // The reply to AUTH, or a refusal that follows it, may quote the password back.
  if (replyIs(REDIS_REPLY_ERROR)) error_ = WithoutPassword(error_, password_);
  return false;
}

bool RedisSingle::answersAsReplica() {
  if (!connected_) return false;
  if (!command("ROLE")) {
    // A server without ROLE counts as a master; only a lost connection leaves a text.
    if (connected_) error_.clear();
    return false;
  }
  if (!replyIs(REDIS_REPLY_ARRAY) || reply_->elements == 0) return false;
  const redisReply* role = reply_->element[0];
  return role->type == REDIS_REPLY_STRING && (std::string_view(role->str, role->len) == "slave" ||
                                              std::string_view(role->str, role->len) == "replica");
}

bool RedisSingle::checkError() {
  if (reply_ == nullptr) {
    error_ = context_->errstr;
    connected_ = false;
    return true;
  }
  if (reply_->type == REDIS_REPLY_ERROR) {
    error_.assign(reply_->str, reply_->len);
    return true;
  }
  return false;
}

void RedisSingle::recordDuration(double milliseconds) {
  lastDuration_ = milliseconds;
  accDuration_ += milliseconds;
}

std::string RedisSingle::setFormat(const char* base, int32_t expire, bool onlyIfAbsent) {
  std::string format = base;
  if (expire != 0) format += " EX " + decimal8(expire);
  if (onlyIfAbsent) format += " NX";
  return format;
}

bool RedisSingle::setReply(bool onlyIfAbsent) {
  if (StatusIs(reply_.get(), "OK")) return true;
  if (onlyIfAbsent && replyIs(REDIS_REPLY_NIL)) error_ = "the key is already exists";
  return false;
}

bool RedisSingle::getString(const std::u16string& key, std::u16string& value, bool& isNil) {
  value.clear();
  isNil = false;
  if (!command("GET %s", key)) return false;
  switch (reply_->type) {
    case REDIS_REPLY_STRING:
      value = fromUtf8(TextUpToNul(*reply_));
      return true;
    case REDIS_REPLY_INTEGER:
      value = decimal16(reply_->integer);
      return true;
    case REDIS_REPLY_NIL:
      isNil = true;
      return true;
    default:
      return false;
  }
}

const char16_t* RedisSingle::getStringRef(const std::u16string& key) {
  bool isNil = false;
  if (!getString(key, stringRef_, isNil)) return nullptr;
  return stringRef_.c_str();
}

bool RedisSingle::setString(const std::u16string& key, const std::u16string& value, int32_t expire,
                            bool onlyIfAbsent) {
  const std::string format = setFormat("SET %s %s", expire, onlyIfAbsent);
  if (!command(format.c_str(), key, value)) return false;
  return setReply(onlyIfAbsent);
}

bool RedisSingle::getNum(const std::u16string& key, int64_t& value, bool& isNil) {
  value = 0;
  isNil = false;
  if (!command("GET %s", key)) return false;
  switch (reply_->type) {
    case REDIS_REPLY_STRING: {
      int64_t number = 0;
      switch (readInt64(TextUpToNul(*reply_), number)) {
        case NumberRead::kOk:
          value = number;
          return true;
        case NumberRead::kNoDigits:
          error_ = "invalid stoll argument";
          return false;
        case NumberRead::kOutOfRange:
          error_ = "stoll argument out of range";
          return false;
      }
      return false;
    }
    case REDIS_REPLY_INTEGER:
      value = reply_->integer;
      return true;
    case REDIS_REPLY_NIL:
      isNil = true;
      return true;
    default:
      return false;
  }
}

bool RedisSingle::setNum(const std::u16string& key, int64_t value, int32_t expire,
                         bool onlyIfAbsent) {
  return setString(key, decimal16(value), expire, onlyIfAbsent);
}

bool RedisSingle::getBinary(const std::u16string& key, void** data, uint64_t& size, bool& isNil) {
  void* ignored = nullptr;
  if (data == nullptr) data = &ignored;
  isNil = false;
  *data = nullptr;
  if (!command("GET %s", key)) return false;
  if (replyIs(REDIS_REPLY_STRING)) {
    *data = reply_->str;
    size = reply_->len;
    return true;
  }
  if (replyIs(REDIS_REPLY_NIL)) {
    isNil = true;
    size = 0;
    return true;
  }
  return false;
}

bool RedisSingle::setBinary(const std::u16string& key, const void* data, uint64_t size,
                            int32_t expire, bool onlyIfAbsent) {
  if (refusesData(data, size)) {
    error_ = kNoData;
    return false;
  }
  const std::string format = setFormat("SET %s %b", expire, onlyIfAbsent);
  if (!command(format.c_str(), key, Bytes(data), static_cast<size_t>(size))) return false;
  return setReply(onlyIfAbsent);
}

uint64_t RedisSingle::appendBinary(const std::u16string& key, const void* data, uint64_t size) {
  if (refusesData(data, size)) {
    error_ = kNoData;
    return kAllOnes;
  }
  if (!command("EXISTS %s", key) || !replyIs(REDIS_REPLY_INTEGER) || reply_->integer == 0) {
    return kAllOnes;
  }
  // Connected by the EXISTS just answered: the APPEND is only sent.
  if (!send("APPEND %s %b", key, Bytes(data), static_cast<size_t>(size)) ||
      !replyIs(REDIS_REPLY_INTEGER) || reply_->integer < 0) {
    return kAllOnes;
  }
  return static_cast<uint64_t>(reply_->integer);
}

bool RedisSingle::delKey(const std::u16string& key) {
  if (!command("DEL %s", key)) return false;
  if (replyIs(REDIS_REPLY_INTEGER)) return true;
  error_ = "invalid reply type";
  return false;
}

bool RedisSingle::lockKey(const std::u16string& key, int32_t timeout) {
  return setString(LockKey(key), u"1", timeout, false);
}

bool RedisSingle::lockedKey(const std::u16string& key) {
  int64_t value = 0;
  bool isNil = false;
  return getNum(LockKey(key), value, isNil) && !isNil && value == 1;
}

bool RedisSingle::unlockKey(const std::u16string& key) { return delKey(LockKey(key)); }

bool RedisSingle::incrKey(const std::u16string& key, int64_t& value) {
  if (!command("INCR %s", key)) return false;
  if (replyIs(REDIS_REPLY_INTEGER)) {
    value = reply_->integer;
    return true;
  }
  error_ = "invalid reply type";
  return false;
}

double RedisSingle::lastCommandDuration() { return lastDuration_; }

void RedisSingle::accDurationReset() { accDuration_ = 0.0; }

double RedisSingle::accDurationGet() { return accDuration_; }

std::u16string RedisSingle::lastError() const {
  if (error_.empty()) return {};
  return fromUtf8("redissingle: host: " + host_ + ", error: " + error_);
}

bool RedisSingle::connected() const { return connected_; }

const std::u16string& RedisSingle::cmdParams() {
  cmdParamsText_ = u"-rh " + fromUtf8(host_) + u":" + decimal16(port_);
  if (!password_.empty()) cmdParamsText_ += u" -rp " + fromUtf8(password_);
  cmdParamsText_ += NoIniParam();
  return cmdParamsText_;
}

}  // namespace korvelan::redis
