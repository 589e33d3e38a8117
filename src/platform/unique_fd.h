// A file descriptor closed on every way out, and reading or writing a whole file through one.
#ifndef KORVELAN_PLATFORM_UNIQUE_FD_H_
#define KORVELAN_PLATFORM_UNIQUE_FD_H_

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>

namespace korvelan::platform {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  int Get() const { return fd_; }
  bool Ok() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it from now on.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now; false when the close fails (where a late write error shows).
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }
  // Closes the descriptor held, if any, and holds `fd`.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Writes all `size` bytes, retrying after signals and short writes.
inline bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads to the end, handing each chunk to sink(const char*, size_t), which returns false to stop;
// retries after signals. False on a read error or when the sink stops.
template <class Sink>
bool ReadChunks(int fd, Sink&& sink) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!sink(static_cast<const char*>(chunk), static_cast<size_t>(n))) return false;
  }
}

// Reads to the end into `out`, which is first emptied; `sizeHint` is the expected size.
inline bool ReadToString(int fd, size_t sizeHint, std::string& out) {
  out.clear();
  out.reserve(sizeHint + 1);
  return ReadChunks(fd, [&out](const char* data, size_t size) {
    out.append(data, size);
    return true;
  });
}

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_UNIQUE_FD_H_
