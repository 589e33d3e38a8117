// A Redis client over one blocking hiredis connection to one server.
//
// It connects lazily (once in the constructor, then at the start of every key operation while
// not connected): TCP bounded by the connect time-out, "AUTH" when a password is set, then
// "CLIENT SETNAME <exe>-<pid>", with "PING" deciding when the name is refused. The same time-out
// bounds every wait of a command, for room to send as for the reply: a server that stops
// answering fails the command like a lost connection. It keeps the reply of the last command
// (the bytes of getBinary point into it), times every command and keeps the text of the last
// failure.
//
// Not thread-safe: one thread at a time.
#ifndef KORVELAN_REDIS_REDIS_SINGLE_H_
#define KORVELAN_REDIS_REDIS_SINGLE_H_

#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "korvelan/redis/redis_client_interface.h"
#include "redis/hiredis_ptr.h"
#include "redis/redis_connection.h"

namespace korvelan::redis {

class RedisSingle final : public RedisClientInterface {
 public:
  // endpoint: "host:port"; without a usable port the object stays unconfigured and every key
  // operation fails at the connection step. May block on the first connection attempt.
  RedisSingle(const std::u16string& endpoint, const std::u16string& password, int32_t timeout);
  ~RedisSingle() override;

  bool getString(const std::u16string& key, std::u16string& value, bool& isNil) override;
  const char16_t* getStringRef(const std::u16string& key) override;
  bool setString(const std::u16string& key, const std::u16string& value, int32_t expire,
                 bool onlyIfAbsent) override;
  bool getNum(const std::u16string& key, int64_t& value, bool& isNil) override;
  bool setNum(const std::u16string& key, int64_t value, int32_t expire, bool onlyIfAbsent) override;
  bool getBinary(const std::u16string& key, void** data, uint64_t& size, bool& isNil) override;
  bool setBinary(const std::u16string& key, const void* data, uint64_t size, int32_t expire,
                 bool onlyIfAbsent) override;
  uint64_t appendBinary(const std::u16string& key, const void* data, uint64_t size) override;
  bool delKey(const std::u16string& key) override;
  bool lockKey(const std::u16string& key, int32_t timeout) override;
  bool lockedKey(const std::u16string& key) override;
  bool unlockKey(const std::u16string& key) override;
  bool incrKey(const std::u16string& key, int64_t& value) override;
  double lastCommandDuration() override;
  void accDurationReset() override;
  double accDurationGet() override;
  std::u16string lastError() const override;
  bool connected() const override;
  const std::u16string& cmdParams() override;

  // Sends a command of one word (such as "ROLE") to a connected server and hands back its
  // reply, valid until the next command. A refusal is an answer: its reply comes back and no
  // error text stays. Null when not connected, or when the connection was lost on the way (the
  // object is then disconnected with the connection's text).
  const redisReply* ask(const char* word);

  // Whether running a command twice leaves the server as running it once would.
  enum class Repeat { kYes, kNo };
  // True when the last operation failed after it had sent a command that is not for repeating
  // (APPEND, INCR, SET NX) and before its reply came: it may have run, and a repeat could run it
  // twice.
  bool outcomeUnknown() const { return outcomeUnknown_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Makes sure the object is connected; false with the reason in the error text otherwise. It
  // clears the error text first, the one clear of each operation: any text found after it was
  // left by this operation.
  bool connect();
  // The way out of a handshake command that failed: false, with the password kept out of a
  // refusal's text.
  bool handshakeFailed();
  // The path of a key operation's command: connects when needed, then sends. False when either
  // failed, with the reason in the error text; the operation then only checks the reply.
  template <class... Args>
  bool command(Repeat repeat, const Args&... args);
  // Sends one command (a key operation's or the handshake's), keeps its reply and records its
  // duration, which covers the UTF-8 conversion of wide-text arguments, the exchange and the
  // keeping of the reply. Each argument is one of the command's: texts (wide ones as UTF-8),
  // the caller's bytes, or SET's extensions. False when it failed: no reply, or an error reply
  // (checkError).
  template <class... Args>
  bool send(Repeat repeat, const Args&... args);
  // True when the command just sent failed: no reply (the connection is then marked lost) or an
  // error reply; the error text, empty until then, tells which.
  bool checkError();
  void recordDuration(double milliseconds);
  // The result of a SET: true on "OK"; the refusal text for a refused only-if-absent set.
  bool setReply(bool onlyIfAbsent);
  bool replyIs(int type) const { return reply_ != nullptr && reply_->type == type; }

  std::u16string cmdParamsText_;
  std::string error_;
  bool connected_ = false;
  bool outcomeUnknown_ = false;
  std::unique_ptr<Connection> connection_;
  ReplyPtr reply_;
  std::string host_;
  int32_t port_ = 0;
  std::string password_;
  timeval connectTimeout_{};
  std::u16string stringRef_;
  double lastDuration_ = 0.0;
  double accDuration_ = 0.0;
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_SINGLE_H_
