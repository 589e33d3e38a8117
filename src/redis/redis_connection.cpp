/*
 * Builds a command as up to four buffers, sends them together and lets hiredis's reader parse the
 * answer. CommandText collects arguments in head_ until bytes() takes the caller's buffer, and in
 * tail_ after that, so the order of calls is the order on the wire. Connection::exchange() sends
 * first and reads second. A failure in either closes fd_, after which further exchanges fail at
 * once and the owner has to open a new Connection.
 */
#include "redis/redis_connection.h"

#include <charconv>
#include <cstring>

#include "platform/tcp_socket.h"

namespace korvelan::redis {
namespace {

using platform::ErrnoText;
using platform::IoResult;

// "<marker><number>\r\n" at the end of out.
void AppendCount(std::string& out, char marker, uint64_t number) {
  // The largest uint64_t has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out += marker;
  out.append(digits, end);
  out += "\r\n";
}

// hiredis reads in pieces of this size too.
constexpr size_t kReadChunk = 16 * 1024;

}  // namespace

// arg("GET") appends "$3\r\nGET\r\n". The length goes first, so the bytes may themselves contain
// line ends.
CommandText& CommandText::arg(std::string_view bytes) {
  std::string& out = current();
  AppendCount(out, '$', bytes.size());
  out.append(bytes);
  out += "\r\n";
  ++count_;
  return *this;
}

CommandText& CommandText::arg(int64_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return arg(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// head_ gets the length line and tail_ starts with the line end that closes the buffer. Null data
// is valid only with size 0.
CommandText& CommandText::bytes(const void* data, size_t size) {
  AppendCount(head_, '$', size);
  static const char kNothing = 0;
  // A non-null data_ is the mark that a buffer was given. If it stayed null for an empty value,
  // pieces() would leave out tail_ and the command would lack its closing line end.
  data_ = data != nullptr ? data : &kNothing;
  size_ = size;
  tail_ = "\r\n";
  ++count_;
  return *this;
}

// The count line is written last, once count_ is final. SET, k and a 5-byte buffer give "*3\r\n",
// then "$3\r\nSET\r\n$1\r\nk\r\n$5\r\n", the caller's 5 bytes, and "\r\n". The pieces point into
// this object, so it must stay alive and unchanged until they are sent.
size_t CommandText::pieces(iovec* out) {
  const auto end = std::to_chars(prefix_ + 1, prefix_ + sizeof prefix_ - 2, count_).ptr;
  prefix_[0] = '*';
  end[0] = '\r';
  end[1] = '\n';
  size_t n = 0;
  out[n++] = {prefix_, static_cast<size_t>(end + 2 - prefix_)};
  out[n++] = {head_.data(), head_.size()};
  if (data_ != nullptr) {
    out[n++] = {const_cast<void*>(data_), size_};
    out[n++] = {tail_.data(), tail_.size()};
  }
  return n;
}

std::unique_ptr<Connection> Connection::Open(const std::string& host, int32_t port, int32_t timeout,
                                             std::string& error) {
  const timeval connectTimeout{timeout, 0};
  platform::UniqueFd fd(platform::ConnectTcp(host, port, connectTimeout, error));
  if (!fd.Ok()) return nullptr;
  // 6 seconds become 6000 ms. From 2147483 seconds up the result is 0, no limit, which also keeps
  // the product within an int.
  const int timeoutMs = timeout > 0 && timeout < INT32_MAX / 1000 ? timeout * 1000 : 0;
  if (!platform::SetIoTimeout(fd.Get(), timeoutMs)) {
    error = "setsockopt(SO_RCVTIMEO): " + ErrnoText(errno);
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(std::move(fd), timeoutMs));
}

Connection::Connection(platform::UniqueFd fd, int timeoutMs)
    : fd_(std::move(fd)), reader_(redisReaderCreate()), timeoutMs_(timeoutMs) {}

ReplyPtr Connection::exchange(CommandText& command, std::string& error, bool& sent) {
  sent = false;
  if (!fd_.Ok() || !reader_) {
    error = "the connection is lost";
    return nullptr;
  }
  iovec pieces[4];
  const size_t count = command.pieces(pieces);
  int failure = 0;
  switch (platform::SendAll(fd_.Get(), pieces, count, timeoutMs_, failure)) {
    case IoResult::kDone:
      break;
    case IoResult::kTimedOut:
      error = kSendTimedOut;
      // Part of the command may be out already, so nothing further can be sent on this stream.
      fd_.Reset(-1);
      return nullptr;
    case IoResult::kFailed: {
      // A server that refuses a command in the middle (a value over its size limit) answers and
      // hangs up; its answer is the outcome.
      ReplyPtr refusal = replyAlreadyThere();
      // Closed only after the look for a refusal, which still reads from fd_.
      fd_.Reset(-1);
      if (refusal) return refusal;
      error = ErrnoText(failure);
      return nullptr;
    }
  }
  // From here on the server may have run the command, so a null reply no longer means that it did
  // not.
  sent = true;
  ReplyPtr reply = readReply(error);
  // Closing keeps a late reply from being taken as the answer to the next command.
  if (!reply) fd_.Reset(-1);
  return reply;
}

bool Connection::peerClosed() const { return !fd_.Ok() || platform::PeerClosed(fd_.Get()); }

ReplyPtr Connection::readReply(std::string& error) {
  char chunk[kReadChunk];
  for (;;) {
    void* raw = nullptr;
    // The parser is asked before each receive, and a null raw means that the reply is still
    // incomplete. A 40000-byte reply takes at least three rounds of 16384 bytes, each with its own
    // time-out.
    if (redisReaderGetReply(reader_.get(), &raw) != REDIS_OK) {
      error = reader_->errstr;
      return nullptr;
    }
    if (raw != nullptr) return ReplyPtr(static_cast<redisReply*>(raw));
    size_t received = 0;
    int failure = 0;
    switch (platform::ReceiveSome(fd_.Get(), chunk, sizeof chunk, timeoutMs_, received, failure)) {
      case IoResult::kDone:
        break;
      case IoResult::kTimedOut:
        error = kReplyTimedOut;
        return nullptr;
      case IoResult::kFailed:
        error = ErrnoText(failure);
        return nullptr;
    }
    // A receive that succeeds with no bytes is the end of the stream.
    if (received == 0) {
      error = "Server closed the connection";
      return nullptr;
    }
    if (redisReaderFeed(reader_.get(), chunk, received) != REDIS_OK) {
      error = reader_->errstr;
      return nullptr;
    }
  }
}

// Takes in what has arrived and then parses once. An incomplete reply gives null, and exchange()
// reports the send error instead.
ReplyPtr Connection::replyAlreadyThere() {
  char chunk[kReadChunk];
  size_t received = 0;
  while (platform::ReceiveNow(fd_.Get(), chunk, sizeof chunk, received) && received > 0) {
    if (redisReaderFeed(reader_.get(), chunk, received) != REDIS_OK) return nullptr;
  }
  void* raw = nullptr;
  if (redisReaderGetReply(reader_.get(), &raw) != REDIS_OK) return nullptr;
  return ReplyPtr(static_cast<redisReply*>(raw));
}

}  // namespace korvelan::redis
