/*
 * Opens TCP connections and moves bytes over them, in two styles that share the socket set-up and
 * the polling. The blocking path resolves a host, connects under a time limit and hands out a
 * blocking descriptor, whose sends and receives are then bounded by the time-outs set on the
 * socket itself. The other path starts a connection without waiting, is asked later for its
 * outcome, and exchanges data in calls that return at once. Nothing is kept between calls except
 * the state of the socket, so a time-out passed to a send or receive should equal the one set on
 * the descriptor.
 */
#include "platform/tcp_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvelan::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The wait in milliseconds, as hiredis derives it from a time value.
bool TimeoutMs(const timeval& timeout, long& ms) {
  // The bound on the seconds keeps the multiplication below from overflowing a long.
  if (timeout.tv_usec > 1000000 || timeout.tv_sec > (LONG_MAX - 999) / 1000) return false;
  // Microseconds round up, so a short wait does not become none: 1 s and 500 us give 1000 + 1499 /
  // 1000 = 1001 ms.
  ms = timeout.tv_sec * 1000 + (timeout.tv_usec + 999) / 1000;
  // poll takes an int, so longer waits are capped; a negative time also becomes the longest wait.
  if (ms < 0 || ms > INT_MAX) ms = INT_MAX;
  return true;
}

struct AddressesFree {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

// Waits for a connection in progress; true when it stands.
bool AwaitConnection(int fd, long ms, std::string& error) {
  pollfd ready{fd, POLLOUT, 0};
  const int n = PollFor(&ready, 1, static_cast<int>(ms));
  if (n < 0) {
    error = "poll(2): " + ErrnoText(errno);
    return false;
  }
  if (n == 0) {
    error = ErrnoText(ETIMEDOUT);
    return false;
  }
  // A socket becomes writable when the connection fails as well as when it stands; only SO_ERROR
  // tells the two apart.
  int failure = 0;
  socklen_t size = sizeof failure;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) < 0) {
    error = "getsockopt(SO_ERROR): " + ErrnoText(errno);
    return false;
  }
  if (failure != 0) {
    error = ErrnoText(failure);
    return false;
  }
  return true;
}

// Turns a connected socket from the non-blocking mode it was created in to blocking, without which
// the socket's send and receive time-outs would have no effect, and switches off the delaying of
// small packets.
bool MakeReady(int fd, std::string& error) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    error = "fcntl(F_GETFL): " + ErrnoText(errno);
    return false;
  }
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    error = "fcntl(F_SETFL): " + ErrnoText(errno);
    return false;
  }
  const int yes = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) < 0) {
    error = "setsockopt(TCP_NODELAY): " + ErrnoText(errno);
    return false;
  }
  return true;
}

UniqueFd NewSocket(int family) {
  // Close-on-exec from the start: no fork elsewhere can catch the socket without it.
  return UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

// After a signal broke a blocking call: waits up to one more time-out for the socket to be
// ready (the call's own start is not known here, so a signal can stretch a wait to twice the
// time-out, never end it early); kTimedOut when the time ran out, kFailed with `error` set when
// the wait failed.
IoResult AwaitAfterSignal(int fd, short events, int timeoutMs, int& error) {
  pollfd ready{fd, events, 0};
  // No time-out is 0 in the callers but -1 for poll. Readiness includes error and hang-up, which
  // the repeated call then reports.
  const int n = PollFor(&ready, 1, timeoutMs > 0 ? timeoutMs : -1);
  if (n > 0) return IoResult::kDone;
  if (n == 0) return IoResult::kTimedOut;
  error = errno;
  return IoResult::kFailed;
}

}  // namespace

std::string ErrnoText(int error) {
  char buf[128];
  return ::strerror_r(error, buf, sizeof buf);
}

// Polls again after a signal with only the time that is left. A negative time-out waits without
// limit, and 0 only looks.
int PollFor(pollfd* fds, size_t count, int timeoutMs) {
  // A look without waiting (before every command of a Sentinel client) reads no clock.
  const Clock::time_point end =
      timeoutMs > 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point();
  int left = timeoutMs;
  for (;;) {
    const int n = ::poll(fds, count, left);
    if (n >= 0 || errno != EINTR) return n;
    if (timeoutMs <= 0) continue;
    // Rounds up so that the wait does not end early: with 100 ms asked and a signal after 30.5 ms,
    // the next poll gets 70.
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (rest <= 0) return 0;
    left = static_cast<int>(rest);
  }
}

// Looks for IPv4 addresses first and asks for IPv6 only when that lookup fails, so the list never
// mixes the two. On failure the list is empty and the error is that of the second lookup.
std::vector<TcpAddress> ResolveTcp(const std::string& host, int port, std::string& error) {
  // hiredis writes the port into five characters, so a longer number is cut.
  char service[6];
  // Five digits and the terminator fit: 123456 becomes "12345".
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service, &hints, &found) != 0) {
    hints.ai_family = AF_INET6;
    const int rv = ::getaddrinfo(host.c_str(), service, &hints, &found);
    if (rv != 0) {
      error = ::gai_strerror(rv);
      return {};
    }
  }
  const std::unique_ptr<addrinfo, AddressesFree> addresses(found);
  std::vector<TcpAddress> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TcpAddress address;
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    address.size = a->ai_addrlen;
    out.push_back(address);
  }
  return out;
}

int ConnectTcp(const std::string& host, int port, const timeval& timeout, std::string& error) {
  error.clear();
  long ms = 0;
  if (!TimeoutMs(timeout, ms)) {
    error = "Invalid timeout specified";
    return -1;
  }
  const std::vector<TcpAddress> addresses = ResolveTcp(host, port, error);
  if (addresses.empty()) return -1;
  for (const TcpAddress& a : addresses) {
    UniqueFd fd = NewSocket(a.address.ss_family);
    if (!fd.Ok()) continue;
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&a.address), a.size) < 0) {
      const int failure = errno;
      // Only an unreachable host moves on to the next address; any other failure to connect, a
      // time-out included, ends the whole attempt.
      if (failure == EHOSTUNREACH) continue;
      if (failure != EINPROGRESS) {
        error = ErrnoText(failure);
        return -1;
      }
      if (!AwaitConnection(fd.Get(), ms, error)) return -1;
    }
    if (!MakeReady(fd.Get(), error)) return -1;
    // From here on the caller owns the descriptor and must close it.
    return fd.Release();
  }
  error = "Can't create socket: " + ErrnoText(errno);
  return -1;
}

// A time-out of 0 or less leaves the limit at zero, which the socket takes as waiting forever.
// 1500 ms becomes 1 s and 500000 us.
bool SetIoTimeout(int fd, int timeoutMs) {
  timeval limit{};
  if (timeoutMs > 0) {
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
  }
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// Sends all pieces in order, at most eight. The time-out bounds each wait, not the whole call, and
// after kTimedOut or kFailed a part of the data may already be sent, with no count of it given.
IoResult SendAll(int fd, const iovec* pieces, size_t count, int timeoutMs, int& error) {
  // A copy of the list, moved on as the socket takes the bytes.
  iovec local[8];
  if (count > sizeof local / sizeof local[0]) {
    error = EINVAL;
    return IoResult::kFailed;
  }
  std::memcpy(local, pieces, count * sizeof(iovec));
  iovec* at = local;
  iovec* const end = local + count;
  while (at != end && at->iov_len == 0) ++at;
  while (at != end) {
    msghdr message{};
    message.msg_iov = at;
    message.msg_iovlen = static_cast<size_t>(end - at);
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) {
        const IoResult waited = AwaitAfterSignal(fd, POLLOUT, timeoutMs, error);
        if (waited != IoResult::kDone) return waited;
        continue;
      }
      // The socket's send time-out ran out with nothing taken.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::kTimedOut;
      error = errno;
      return IoResult::kFailed;
    }
    // Steps over the pieces sent in full, and empty ones, then trims the one cut in the middle:
    // with pieces of 10 and 20 bytes and 15 taken, the first is passed and the second starts 5
    // bytes in with 15 left.
    while (at != end && static_cast<size_t>(n) >= at->iov_len) {
      n -= static_cast<ssize_t>(at->iov_len);
      ++at;
    }
    if (at != end) {
      at->iov_base = static_cast<char*>(at->iov_base) + n;
      at->iov_len -= static_cast<size_t>(n);
    }
  }
  return IoResult::kDone;
}

// Also false when the socket's own send time-out runs out, in which case `error` is not set.
bool SendAll(int fd, const char* data, size_t size, int& error) {
  const iovec piece{const_cast<char*>(data), size};
  return SendAll(fd, &piece, 1, 0, error) == IoResult::kDone;
}

IoResult ReceiveSome(int fd, char* data, size_t size, int timeoutMs, size_t& received, int& error) {
  for (;;) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n >= 0) {
      // With a non-zero size, 0 bytes under kDone means that the peer has ended its side.
      received = static_cast<size_t>(n);
      return IoResult::kDone;
    }
    if (errno == EINTR) {
      const IoResult waited = AwaitAfterSignal(fd, POLLIN, timeoutMs, error);
      if (waited != IoResult::kDone) return waited;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::kTimedOut;
    error = errno;
    return IoResult::kFailed;
  }
}

bool PeerClosed(int fd) {
  char byte = 0;
  ssize_t n = 0;
  do {
    // Peeking leaves the byte for the next read. Waiting data counts as open, even if the peer has
    // closed behind it.
    n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The socket stays non-blocking, and the connection may still be in progress on return;
// ConnectOutcome tells when it is settled.
UniqueFd StartConnect(const TcpAddress& address) {
  UniqueFd fd = NewSocket(address.address.ss_family);
  if (!fd.Ok()) return fd;
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.address), address.size) < 0 &&
      errno != EINPROGRESS) {
    return UniqueFd(-1);
  }
  const int yes = 1;
  ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

ConnectState ConnectOutcome(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  const int n = ::poll(&ready, 1, 0);
  if (n == 0) return ConnectState::kPending;
  // A signal says nothing about the connection, so the caller is simply to ask again.
  if (n < 0) return errno == EINTR ? ConnectState::kPending : ConnectState::kFailed;
  int failure = 0;
  socklen_t size = sizeof failure;
  // Reading SO_ERROR clears it, so a caller must act on the first kFailed and not ask again.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) < 0 || failure != 0) {
    return ConnectState::kFailed;
  }
  return ConnectState::kConnected;
}

// True with `received` 0 means nothing has arrived yet; false means the peer closed or the read
// failed. `size` must not be 0, as an empty read looks like a close.
bool ReceiveNow(int fd, char* data, size_t size, size_t& received) {
  received = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
      received = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool SendNow(int fd, const std::string& data) {
  for (;;) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A partial send gives false although its bytes are already in the stream, so the data cannot
    // simply be sent again on this connection.
    if (n >= 0) return static_cast<size_t>(n) == data.size();
    if (errno != EINTR) return false;
  }
}

}  // namespace korvelan::platform
