// A scripted peer on a loopback port that speaks the Redis protocol: for each command it
// receives, it sends back what the handler returns (raw protocol text, "" to close the
// connection). It stands in for a Sentinel or server that answers in ways a real one won't.
#ifndef KORVELAN_TESTS_REDIS_RESP_PEER_H_
#define KORVELAN_TESTS_REDIS_RESP_PEER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvelan::testing {

class RespPeer {
 public:
  using Handler = std::function<std::string(const std::vector<std::string>&)>;

  explicit RespPeer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("resp peer: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RespPeer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  RespPeer(const RespPeer&) = delete;
  RespPeer& operator=(const RespPeer&) = delete;

  int port() const { return port_; }
  std::u16string endpoint16() const {
    const std::string e = "127.0.0.1:" + std::to_string(port_);
    return std::u16string(e.begin(), e.end());
  }
  // Every command received so far, in order.
  std::vector<std::vector<std::string>> commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

  static std::string Bulk(const std::string& s) {
    return "$" + std::to_string(s.size()) + "\r\n" + s + "\r\n";
  }

 private:
  // One connection at a time, which is all the client under test opens.
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      talk(fd);
      ::close(fd);
    }
  }

  void talk(int fd) {
    std::string in;
    while (!stop_) {
      std::vector<std::string> args;
      while (!parse(in, args)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
          if (stop_) return;
          continue;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(args);
      }
      const std::string out = handler_(args);
      if (out.empty()) return;
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  // Takes one "*N\r\n$len\r\narg\r\n..." command off the front of in.
  static bool parse(std::string& in, std::vector<std::string>& args) {
    args.clear();
    size_t pos = 0;
    auto line = [&](std::string& out) {
      const size_t end = in.find("\r\n", pos);
      if (end == std::string::npos) return false;
      out = in.substr(pos, end - pos);
      pos = end + 2;
      return true;
    };
    std::string header;
    if (!line(header) || header.empty() || header[0] != '*') return false;
    const long count = std::stol(header.substr(1));
    for (long i = 0; i < count; ++i) {
      std::string size;
      if (!line(size) || size.empty() || size[0] != '$') return false;
      const size_t n = std::stoul(size.substr(1));
      if (in.size() < pos + n + 2) return false;
      args.push_back(in.substr(pos, n));
      pos += n + 2;
    }
    in.erase(0, pos);
    return true;
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> commands_;
  std::thread thread_;
};

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_REDIS_RESP_PEER_H_
