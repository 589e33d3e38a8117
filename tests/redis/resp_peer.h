// A scripted peer on a loopback port that speaks the Redis protocol: for each command it
// receives, it sends back what the handler returns (raw protocol text, "" to close the
// connection, NoReply() to say nothing and keep it open). It stands in for a Sentinel or server
// that answers in ways a real one won't. It serves every connection at once, so that a client
// may keep one open (a subscription) while it opens others, and push() sends to all open ones.
// Its sockets are close-on-exec, so that children of the test see only the client's.
#ifndef KORVELAN_TESTS_REDIS_RESP_PEER_H_
#define KORVELAN_TESTS_REDIS_RESP_PEER_H_

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/redis_server.h"

namespace korvelan::testing {

class RespPeer {
 public:
  using Handler = std::function<std::string(const std::vector<std::string>&)>;

  explicit RespPeer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ListenOnLoopback(16, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~RespPeer() {
    stop_ = true;
    thread_.join();
    for (const auto& [fd, in] : connections_) ::close(fd);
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
  // Sends raw protocol text on every open connection; returns once it is sent.
  void push(const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pushes_.push_back(text);
    }
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pushes_.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Hangs up the next connection on which a command has begun to arrive but is not yet whole,
  // as a server that goes away in the middle of a large write: it ends its side, then closes
  // with the rest unread. Call it before the client connects: connections accepted from then
  // on get a small receive buffer, so that the two sockets' buffers can't hold all of a write
  // of megabytes, and the client is still writing when the hang-up comes.
  void hangUpMidCommand() {
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    hangUp_ = true;
  }
  // Closes every open connection; returns once they are closed.
  void dropAll() {
    drop_ = true;
    while (drop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  static std::string Bulk(const std::string& s) {
    // Built piece by piece: "$" + std::to_string(...) draws a false -Wrestrict from GCC 12 in
    // optimised builds.
    std::string out = "$";
    out += std::to_string(s.size());
    out += "\r\n";
    out += s;
    out += "\r\n";
    return out;
  }
  static const std::string& NoReply() {
    static const std::string marker("\0no reply", 9);
    return marker;
  }

 private:
  void serve() {
    while (!stop_) {
      std::vector<pollfd> watched{{listener_, POLLIN, 0}};
      for (const auto& [fd, in] : connections_) watched.push_back({fd, POLLIN, 0});
      if (::poll(watched.data(), watched.size(), 20) < 0) continue;
      if (watched[0].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) connections_[fd];
      }
      for (size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents != 0 && !talk(watched[i].fd)) close(watched[i].fd);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      for (const std::string& text : pushes_) {
        for (const auto& [fd, in] : connections_)
          ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      }
      pushes_.clear();
      if (drop_) {
        while (!connections_.empty()) close(connections_.begin()->first);
        drop_ = false;
      }
    }
  }

  void close(int fd) {
    ::close(fd);
    connections_.erase(fd);
  }

  // Reads what arrived on fd and answers every whole command in it; false to close it.
  bool talk(int fd) {
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    std::string& in = connections_[fd];
    in.append(buf, static_cast<size_t>(n));
    std::vector<std::string> args;
    while (parse(in, args)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(args);
      }
      const std::string out = handler_(args);
      if (out.empty()) return false;
      if (out == NoReply()) continue;
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return false;
    }
    if (hangUp_ && !in.empty()) {
      hangUp_ = false;
      ::shutdown(fd, SHUT_WR);
      return false;
    }
    return true;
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
  std::atomic<bool> drop_{false};
  std::atomic<bool> hangUp_{false};
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> commands_;
  std::vector<std::string> pushes_;
  std::map<int, std::string> connections_;  // by socket, with what has arrived unanswered
  std::thread thread_;
};

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_REDIS_RESP_PEER_H_
