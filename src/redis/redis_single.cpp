#include "redis/redis_single.h"

#include <cstring>
#include <vector>

#include "common/c_boundary.h"
#include "platform/process.h"
#include "redis/cmd_params.h"
#include "redis/redis_connection.h"
#include "redis/text_conversions.h"

namespace korvelan::redis {

using detail::kAllOnes;

namespace {

// The client name's buffer on the original platform held 1024 characters with its NUL.
constexpr size_t kMaxProcessName = 1023;

// The name is cut before the suffix is added, so the process id is kept however long the name is:
// "server" with id 42 gives "server-42".
std::string ClientName() {
  std::string name = platform::ProcessBaseName();
  if (name.size() > kMaxProcessName) name.resize(kMaxProcessName);
  return name + "-" + decimal8(platform::ProcessId());
}

// Text of a string reply up to its first NUL byte.
std::string_view TextUpToNul(const redisReply& r) {
  // The scan is bounded by the reply's length: five bytes "ab", NUL, "cd" give "ab", and a value
  // without a NUL comes through whole.
  return std::string_view(r.str, ::strnlen(r.str, r.len));
}

bool StatusIs(const redisReply* r, std::string_view text) {
  return r != nullptr && r->type == REDIS_REPLY_STATUS && std::string_view(r->str, r->len) == text;
}

// A set that only creates the key answers otherwise when it is run a second time.
RedisSingle::Repeat SetRepeat(bool onlyIfAbsent) {
  return onlyIfAbsent ? RedisSingle::Repeat::kNo : RedisSingle::Repeat::kYes;
}

std::u16string LockKey(const std::u16string& key) { return key + u":lock"; }

constexpr char kNoData[] = "null data with a non-zero size";

// The arguments of a command, each sent with its length: texts (wide ones as UTF-8, with any
// NUL inside them), the caller's bytes, and the extensions of SET.
struct Data {
  const void* data;
  uint64_t size;
};
struct SetOptions {
  int32_t expire;
  bool onlyIfAbsent;
};
void Add(CommandText& c, const char* text) { c.arg(text); }
void Add(CommandText& c, const std::string& text) { c.arg(text); }
void Add(CommandText& c, const std::u16string& text) { c.arg(toUtf8(text)); }
void Add(CommandText& c, Data d) { c.bytes(d.data, static_cast<size_t>(d.size)); }
void Add(CommandText& c, SetOptions o) {
  if (o.expire != 0) c.arg("EX").arg(int64_t{o.expire});
  if (o.onlyIfAbsent) c.arg("NX");
}

bool WordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// The shortest piece of the password that is masked wherever it stands.
constexpr size_t kMaskedRun = 8;
// The shortest start of the password that is masked where it stands as a word of its own.
constexpr size_t kMaskedStart = 4;

// A server text with the password taken out, as a peer that quotes it back may have written it:
// whole, cut short, or in part.
// - The whole password where it stands apart from the words around it. Inside a longer word it
//   is part of the server's own text and stays, so that a short password ("e") does not mangle
//   the refusal that it comes with.
// - Any run of kMaskedRun characters or more of it, wherever it stands.
// - Its first characters (kMaskedStart or more) where they make a word of their own, as an echo
//   cut short leaves them.
std::string WithoutPassword(const std::string& text, const std::string& password) {
  if (password.empty()) return text;
  std::vector<bool> masked(text.size(), false);
  const auto mark = [&](size_t at, size_t length) {
    for (size_t i = at; i < at + length; ++i) masked[i] = true;
  };
  const auto startsWord = [&](size_t at) { return at == 0 || !WordByte(text[at - 1]); };
  const auto endsWord = [&](size_t end) { return end >= text.size() || !WordByte(text[end]); };
  for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 1)) {
    if (startsWord(at) && endsWord(at + password.size())) mark(at, password.size());
  }
  for (size_t at = 0; at < text.size(); ++at) {
    size_t longest = 0;
    for (size_t from = 0; from < password.size(); ++from) {
      size_t n = 0;
      while (at + n < text.size() && from + n < password.size() &&
             text[at + n] == password[from + n]) {
        ++n;
      }
      if (n > longest) longest = n;
      if (from == 0 && n >= kMaskedStart && startsWord(at) && endsWord(at + n)) mark(at, n);
    }
    if (longest >= kMaskedRun) mark(at, longest);
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!masked[i]) {
      out += text[i];
    } else if (i == 0 || !masked[i - 1]) {
      out += "***";
    }
  }
  return out;
}

}  // namespace

RedisSingle::RedisSingle(const std::u16string& endpoint, const std::u16string& password,
                         int32_t timeout)
    : password_(toUtf8(password)) {
  connectTimeout_.tv_sec = timeout;
  connectTimeout_.tv_usec = 0;
  const size_t colon = endpoint.find(u':');
  if (colon == std::u16string::npos || colon == 0) return;
  const std::optional<int32_t> port = readInt32(std::u16string_view(endpoint).substr(colon + 1));
  // A port that TCP does not have would otherwise be cut to one that it has.
  if (!port || *port < 1 || *port > 65535) return;
  host_ = toUtf8(std::u16string_view(endpoint).substr(0, colon));
  port_ = *port;
  connect();
}

RedisSingle::~RedisSingle() {
  reply_.reset();
  connection_.reset();
}

template <class... Args>
bool RedisSingle::command(Repeat repeat, const Args&... args) {
  return connect() && send(repeat, args...);
}

template <class... Args>
bool RedisSingle::send(Repeat repeat, const Args&... args) {
  const Clock::time_point t0 = Clock::now();
  // A server that has hung up runs nothing more: a command that is not for repeating is not
  // sent then, so that it can be repeated on a new connection. Repeatable ones go straight out.
  if (repeat == Repeat::kNo && connection_->peerClosed()) {
    reply_.reset();
    error_ = "Server closed the connection";
    connected_ = false;
    return false;
  }
  CommandText text;
  (Add(text, args), ...);
  bool sent = false;
  std::string failure;
  reply_ = connection_->exchange(text, failure, sent);
  recordDuration(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  if (!reply_) {
    error_ = failure;
    // A command that went out whole may have run; one that running twice would change is not
    // for repeating then.
    outcomeUnknown_ = sent && repeat == Repeat::kNo;
  }
  return !checkError();
}

bool RedisSingle::connect() {
  error_.clear();
  outcomeUnknown_ = false;
  if (connected_) return true;
  // The new connection replaces the old one whatever the outcome.
  reply_.reset();
  connection_.reset();
  connection_ = Connection::Open(host_, port_, connectTimeout_.tv_sec, error_);
  if (!connection_) {
    if (error_.empty()) error_ = "can't connect to redis host " + host_ + ":" + decimal8(port_);
    return false;
  }
  // A reply other than the one awaited fails the handshake with no text: the send that got it
  // left the text empty.
  if (!password_.empty()) {
    if (!send(Repeat::kYes, "AUTH", password_)) return handshakeFailed();
    if (!StatusIs(reply_.get(), "OK")) return false;
  }
  const std::string name = ClientName();
  if (send(Repeat::kYes, "CLIENT", "SETNAME", name) && StatusIs(reply_.get(), "OK")) {
    connected_ = true;
    return true;
  }
  if (connection_->lost()) return handshakeFailed();
  // A refused name (one with a blank, say) is no failure: the ping decides.
  error_.clear();
  if (!send(Repeat::kYes, "PING")) return handshakeFailed();
  if (!StatusIs(reply_.get(), "PONG")) return false;
  connected_ = true;
  return true;
}

bool RedisSingle::handshakeFailed() {
  // The reply to AUTH, or a refusal that follows it, may quote the password back.
  if (replyIs(REDIS_REPLY_ERROR)) error_ = WithoutPassword(error_, password_);
  return false;
}

const redisReply* RedisSingle::ask(const char* word) {
  if (!connected_) return nullptr;
  if (!command(Repeat::kYes, word)) {
    if (!connected_) return nullptr;
    error_.clear();
  }
  return reply_.get();
}

bool RedisSingle::checkError() {
  // A server that refused a command in the middle and hung up answered, but the connection
  // is gone all the same.
  if (reply_ == nullptr || connection_->lost()) connected_ = false;
  if (reply_ == nullptr) return true;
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

bool RedisSingle::setReply(bool onlyIfAbsent) {
  if (StatusIs(reply_.get(), "OK")) return true;
  // A SET with NX answers nil when the key exists, which is a refusal and not an error reply, so
  // checkError() has left the text empty.
  if (onlyIfAbsent && replyIs(REDIS_REPLY_NIL)) error_ = "the key is already exists";
  return false;
}

bool RedisSingle::getString(const std::u16string& key, std::u16string& value, bool& isNil) {
  value.clear();
  isNil = false;
  if (!command(Repeat::kYes, "GET", key)) return false;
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

// The pointer refers to stringRef_ and holds until the next call of this method or the end of the
// object. A missing key gives an empty string; nullptr is kept for failures.
const char16_t* RedisSingle::getStringRef(const std::u16string& key) {
  bool isNil = false;
  if (!getString(key, stringRef_, isNil)) return nullptr;
  return stringRef_.c_str();
}

bool RedisSingle::setString(const std::u16string& key, const std::u16string& value, int32_t expire,
                            bool onlyIfAbsent) {
  if (!command(SetRepeat(onlyIfAbsent), "SET", key, value, SetOptions{expire, onlyIfAbsent})) {
    return false;
  }
  return setReply(onlyIfAbsent);
}

bool RedisSingle::getNum(const std::u16string& key, int64_t& value, bool& isNil) {
  value = 0;
  isNil = false;
  if (!command(Repeat::kYes, "GET", key)) return false;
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
  if (!command(Repeat::kYes, "GET", key)) return false;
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
  if (RefusesData(data, size)) {
    error_ = kNoData;
    return false;
  }
  if (!command(SetRepeat(onlyIfAbsent), "SET", key, Data{data, size},
               SetOptions{expire, onlyIfAbsent})) {
    return false;
  }
  return setReply(onlyIfAbsent);
}

uint64_t RedisSingle::appendBinary(const std::u16string& key, const void* data, uint64_t size) {
  if (RefusesData(data, size)) {
    error_ = kNoData;
    return kAllOnes;
  }
  if (!command(Repeat::kYes, "EXISTS", key) || !replyIs(REDIS_REPLY_INTEGER) ||
      reply_->integer == 0) {
    return kAllOnes;
  }
  // Connected by the EXISTS just answered: the APPEND is only sent.
  if (!send(Repeat::kNo, "APPEND", key, Data{data, size}) || !replyIs(REDIS_REPLY_INTEGER) ||
      reply_->integer < 0) {
    return kAllOnes;
  }
  return static_cast<uint64_t>(reply_->integer);
}

bool RedisSingle::delKey(const std::u16string& key) {
  if (!command(Repeat::kYes, "DEL", key)) return false;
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
  // Matches the "1" that lockKey() writes. A missing lock key and a failed lookup both give false.
  return getNum(LockKey(key), value, isNil) && !isNil && value == 1;
}

bool RedisSingle::unlockKey(const std::u16string& key) { return delKey(LockKey(key)); }

bool RedisSingle::incrKey(const std::u16string& key, int64_t& value) {
  if (!command(Repeat::kNo, "INCR", key)) return false;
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

// The text is rebuilt in a member on each call, so a reference from an earlier call shows the new
// text. Host "cache" with port 6379 and no password gives "-rh cache:6379", plus the switch from
// NoIniParam() if it applies.
const std::u16string& RedisSingle::cmdParams() {
  cmdParamsText_ = u"-rh " + fromUtf8(host_) + u":" + decimal16(port_);
  if (!password_.empty()) cmdParamsText_ += u" -rp " + fromUtf8(password_);
  cmdParamsText_ += NoIniParam();
  return cmdParamsText_;
}

}  // namespace korvelan::redis
