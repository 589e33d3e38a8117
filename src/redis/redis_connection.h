// One connection to a Redis server or Sentinel, and the commands sent on it.
//
// The client writes and reads the protocol itself and leaves hiredis only its reply parser:
// - the socket is close-on-exec from its creation, so programs that the caller starts inherit
//   no Redis connection;
// - commands are written with MSG_NOSIGNAL, so that a server that has gone fails the command
//   ("Broken pipe") instead of raising SIGPIPE, whose default action would end the process;
// - every wait, for room to send as for a reply, ends when no progress was made for the
//   client's time-out: a stopped server fails the call instead of holding it;
// - arguments go with their lengths, so that a key with a NUL inside stays whole, and a value
//   is sent from the caller's buffer, so that its size is limited by nothing but the server
//   (hiredis's formatter keeps the length of a command in an int and copies the value).
#ifndef KORVELAN_REDIS_REDIS_CONNECTION_H_
#define KORVELAN_REDIS_REDIS_CONNECTION_H_

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "redis/hiredis_ptr.h"

namespace korvelan::redis {

// A command in the protocol's form: an array of byte strings. One argument may be a buffer of
// the caller's, which is sent from where it lies; it must outlive the sending.
class CommandText {
 public:
  CommandText() { head_.reserve(64); }

  CommandText& arg(std::string_view bytes);
  CommandText& arg(int64_t number);
  // The caller's bytes, not copied; at most one per command.
  CommandText& bytes(const void* data, size_t size);

  // The pieces to send, in order (at most 4); their number.
  size_t pieces(iovec* out);

 private:
  std::string& current() { return data_ == nullptr ? head_ : tail_; }

  size_t count_ = 0;
  char prefix_[24] = {};
  std::string head_;
  const void* data_ = nullptr;
  size_t size_ = 0;
  std::string tail_;
};

// Whether these bytes are refused before anything is sent: null data with a non-zero size, bytes
// that are not there. setBinary and appendBinary refuse them on every master alike, so the
// Sentinel client does not repeat such a call.
inline bool RefusesData(const void* data, uint64_t size) { return data == nullptr && size != 0; }

// Time-out texts, so that a caller can tell a wait that ran out from a lost connection.
inline constexpr char kSendTimedOut[] = "timed out sending the command";
inline constexpr char kReplyTimedOut[] = "timed out waiting for the reply";

class Connection {
 public:
  // A blocking connection to host:port whose every wait is bounded by `timeout` seconds (0 or
  // less: the connect waits as hiredis does for such a value, and sends and replies without
  // limit). Null with the reason in `error` when it failed.
  static std::unique_ptr<Connection> Open(const std::string& host, int32_t port, int32_t timeout,
                                          std::string& error);

  // Sends the command and reads its reply. Null when either failed, with the reason in `error`;
  // `sent` tells whether the whole command had gone out then, so that the server may have run
  // it. After a failed send, a reply that the server had already given (its refusal of the
  // command, say) is still taken. After any failure the connection is of no further use.
  ReplyPtr exchange(CommandText& command, std::string& error, bool& sent);
  // True when the server has hung up (an idle client dropped, say): a command sent now would
  // not run. Never waits.
  bool peerClosed() const;
  // True after a failure: the connection is closed.
  bool lost() const { return !fd_.Ok(); }

 private:
  Connection(platform::UniqueFd fd, int timeoutMs);
  // Reads until a whole reply is there; null with the reason in `error`.
  ReplyPtr readReply(std::string& error);
  // A reply that is already there, without waiting.
  ReplyPtr replyAlreadyThere();

  platform::UniqueFd fd_;
  ReaderPtr reader_;
  int timeoutMs_;
};

}  // namespace korvelan::redis

#endif  // KORVELAN_REDIS_REDIS_CONNECTION_H_
