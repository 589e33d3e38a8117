/*
 * Helper processes and sockets that let tests drive real Redis servers and broken networks on the
 * loopback interface. A server object picks a port, forks the server program and polls PING over
 * short-lived hiredis connections until the server answers or has exited. Admin commands take the
 * same connection path, and the replies are copied into plain structs before the hiredis memory is
 * freed. The proxy runs its own thread, which shares the armed command name with the test under a
 * mutex and the stop flag and drop count as atomics.
 */
#include "support/redis_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace korvelan::testing {
namespace {

// Copies everything out of r, which the caller still owns and frees. A null reply, or a type not
// handled below, leaves the type at kNone.
RespReply Flatten(const redisReply* r) {
  RespReply out;
  if (r == nullptr) return out;
  switch (r->type) {
    case REDIS_REPLY_STRING:
      out.type = RespReply::Type::kString;
      out.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = RespReply::Type::kStatus;
      out.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = RespReply::Type::kError;
      out.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = RespReply::Type::kInteger;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_NIL:
      out.type = RespReply::Type::kNil;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = RespReply::Type::kArray;
      for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        if (e->type == REDIS_REPLY_INTEGER) {
          out.elements.push_back(std::to_string(e->integer));
        } else if (e->str != nullptr) {
          // The explicit length keeps NUL bytes inside an element.
          out.elements.emplace_back(e->str, e->len);
        } else {
          // A nil or nested array element becomes an empty string, so that the indexes still match
          // those of the reply.
          out.elements.emplace_back();
        }
      }
      break;
    default:
      break;
  }
  return out;
}

// The pointers in argv borrow from args, and the separate lengths let arguments hold spaces and
// NUL bytes. hiredis returns null when the connection fails or times out, which comes back as
// kNone.
RespReply SendArgv(redisContext* c, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(
      redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lens.data()));
  RespReply out = Flatten(r);
  if (r != nullptr) freeReplyObject(r);
  return out;
}

}  // namespace

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

RespReply RespCommand(int port, const std::vector<std::string>& args, const std::string& password) {
  if (password.empty()) return RespCommandAuth(port, args, {});
  return RespCommandAuth(port, args, {"AUTH", password});
}

// A failed login is returned in place of the command's reply, and args is then not sent. A caller
// thus sees the server's error text for a wrong password, and kNone when there was no connection.
RespReply RespCommandAuth(int port, const std::vector<std::string>& args,
                          const std::vector<std::string>& auth) {
  const timeval tv{2, 0};
  redisContext* c = redisConnectWithTimeout("127.0.0.1", port, tv);
  if (c == nullptr) return {};
  RespReply out;
  if (c->err == 0) {
    // A bound on every reply, so a broken test server can't hang the test.
    redisSetTimeout(c, timeval{20, 0});
    if (!auth.empty()) {
      RespReply login = SendArgv(c, auth);
      if (!login.ok()) {
        redisFree(c);
        return login;
      }
    }
    out = SendArgv(c, args);
  }
  redisFree(c);
  return out;
}

// Binding to port 0 makes the kernel choose a port. The socket is closed again before returning,
// so the port is free but not reserved; the RedisServer constructor retries for that reason.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Sets port only on success; on failure the socket is closed before the throw.
int ListenOnLoopback(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Linux still queues a connection at backlog 0, so the fillers take up the queue, and nothing here
// accepts them.
BlackHole::BlackHole() {
  listener_ = ListenOnLoopback(0, port_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  for (int& fd : fillers_) {
    // Non-blocking, because a connect that finds the queue full would otherwise hold up the
    // constructor.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  // Gives the fillers' handshakes time to fill the queue before a test connects.
  SleepMs(100);
}

BlackHole::~BlackHole() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

// Each try opens a new connection. A refused connection, a failed login or an error reply counts
// as not ready yet.
bool WaitForPong(int port, const std::vector<std::string>& auth, std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        RespReply r = RespCommandAuth(port, {"PING"}, auth);
        return r.type == RespReply::Type::kStatus && r.text == "PONG";
      },
      limit);
}

ChildProcess::~ChildProcess() { stop(SIGKILL); }

void ChildProcess::start(const std::vector<std::string>& args, const std::string& logPath) {
  stop(SIGKILL);
  // Built before the fork, so that the child need not allocate: another thread may have held the
  // allocator's lock at that moment. The pointers stay valid because args outlives the exec call.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The log descriptor itself closes on exec, but the copies dup2 makes on 1 and 2 stay open.
  // Appending keeps the output of earlier starts.
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (log >= 0) ::close(log);
    throw std::runtime_error("fork failed");
  }
  // A program that can't be executed ends the child with status 127, and _exit skips the exit
  // handlers inherited from the test. The parent learns of it through alive().
  if (pid == 0) {
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (log >= 0) ::close(log);
  pid_ = pid;
}

bool ChildProcess::alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child runs. Once it is reaped, its pid may be reused, so it is
  // forgotten and stop() can't signal a stranger.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

void ChildProcess::stop(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  // Blocks until the child is gone, and waits again when a signal handler interrupts the call.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

RedisServer::RedisServer(RedisServerOptions options) : options_(std::move(options)) {
  port_ = options_.port;
  // A free port can be taken by someone else before the server binds it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (options_.port == 0) port_ = FreeLoopbackPort();
    try {
      start();
      return;
    } catch (const std::runtime_error&) {
      // A fixed port gets one try. With a free port, attempts 0 to 3 move on to another port and
      // attempt 4 passes the error on.
      if (options_.port != 0 || attempt == 4) throw;
    }
  }
}

// SIGKILL also ends a process that is stopped by SIGSTOP, where SIGTERM would stay pending.
RedisServer::~RedisServer() { process_.stop(SIGKILL); }

std::string RedisServer::endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

std::u16string RedisServer::endpoint16() const {
  const std::string e = endpoint();
  return std::u16string(e.begin(), e.end());
}

std::vector<std::string> RedisServer::adminAuth() const {
  if (!options_.adminAuth.empty()) return options_.adminAuth;
  if (!options_.password.empty()) return {"AUTH", options_.password};
  return {};
}

RespReply RedisServer::command(const std::vector<std::string>& args) const {
  return RespCommandAuth(port_, args, adminAuth());
}

void RedisServer::stop() { process_.stop(SIGTERM); }

Frozen::Frozen(pid_t pid) : pid_(pid) {
  // The check matters: kill with pid 0 or -1 would signal a whole group of processes, the test
  // included.
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void Frozen::release() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
  // Forgetting the pid makes a second release, such as the destructor's after an explicit one, do
  // nothing.
  pid_ = -1;
}

ReplyDroppingProxy::ReplyDroppingProxy(int serverPort) : serverPort_(serverPort) {
  listener_ = ListenOnLoopback(16, port_);
  thread_ = std::thread([this] { serve(); });
}

// The thread must end before the listener it polls is closed. It sees the flag within about one 20
// ms poll when idle, and closes the connection pairs itself.
ReplyDroppingProxy::~ReplyDroppingProxy() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

// Arms for one command; a later call replaces a name still waiting. The match is exact, case
// included.
void ReplyDroppingProxy::dropReplyTo(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  armedFor_ = command;
}

int ReplyDroppingProxy::dropped() const { return dropped_; }

void ReplyDroppingProxy::serve() {
  struct Pair {
    int client;
    int server;
    bool dropReply = false;
  };
  std::vector<Pair> pairs;
  const auto closePair = [](const Pair& p) {
    ::close(p.client);
    ::close(p.server);
  };
  char buf[64 * 1024];
  while (!stop_) {
    std::vector<pollfd> watched{{listener_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      watched.push_back({p.client, POLLIN, 0});
      watched.push_back({p.server, POLLIN, 0});
    }
    if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
    // Only the pairs polled are read; one accepted now is read from the next round on.
    const size_t polled = pairs.size();
    if (watched[0].revents & POLLIN) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(serverPort_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
          pairs.push_back({client, server, false});
        } else {
          ::close(client);
          if (server >= 0) ::close(server);
        }
      }
    }
    // Starts with the pair accepted in this round, which has no entry in watched. With two pairs
    // polled, watched holds five entries, and the pair at i = 1 uses entries 3 and 4.
    std::vector<Pair> kept(pairs.begin() + static_cast<std::ptrdiff_t>(polled), pairs.end());
    for (size_t i = 0; i < polled; ++i) {
      Pair& p = pairs[i];
      bool open = true;
      if (watched[1 + 2 * i].revents != 0) {
        const ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
        if (n > 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          // In the protocol each argument stands between line ends: INCR in
          // "*2\r\n$4\r\nINCR\r\n$1\r\nk\r\n" matches, while INCRBY does not.
          const std::string name = "\r\n" + armedFor_ + "\r\n";
          if (!armedFor_.empty() &&
              std::string_view(buf, static_cast<size_t>(n)).find(name) != std::string_view::npos) {
            // Marked before the command is forwarded, so the reply can't arrive unmarked.
            // Disarming at once lets the client's repeat on a new connection pass.
            p.dropReply = true;
            armedFor_.clear();
          }
        }
        // End of stream, an error or a short send closes both sides of the pair.
        open = n > 0 && ::send(p.server, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
      }
      if (open && watched[2 + 2 * i].revents != 0) {
        const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
        if (n > 0 && p.dropReply) {
          // The server has run the command: its reply goes nowhere.
          ++dropped_;
          open = false;
        } else {
          open = n > 0 && ::send(p.client, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
        }
      }
      if (open) {
        kept.push_back(p);
      } else {
        closePair(p);
      }
    }
    pairs = std::move(kept);
  }
  for (const Pair& p : pairs) closePair(p);
}

void RedisServer::start() {
  std::vector<std::string> args = {
      "redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
      "--save",       "",       "--appendonly",        "no",     "--dir",
      dir_.path()};
  if (!options_.password.empty()) {
    args.push_back("--requirepass");
    args.push_back(options_.password);
  }
  args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
  process_.start(args, dir_.file("redis.log"));
  // True here means answered or exited, which is why alive() is asked again below.
  const bool up = WaitUntil(
      [&] {
        if (!process_.alive()) return true;  // exited: no use waiting
        RespReply r = RespCommandAuth(port_, {"PING"}, adminAuth());
        return r.type == RespReply::Type::kStatus && r.text == "PONG";
      },
      std::chrono::seconds(10));
  if (!up || !process_.alive()) {
    // Reaps a server that runs but doesn't answer, so that the constructor can try again with
    // another port.
    process_.stop(SIGKILL);
    throw std::runtime_error("redis-server did not answer on port " + std::to_string(port_) + ": " +
                             dir_.read("redis.log"));
  }
}

}  // namespace korvelan::testing
