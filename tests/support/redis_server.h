// Test helpers that run real redis-server processes on free loopback ports.
//
// RedisServer starts `redis-server --port N --bind 127.0.0.1 --save '' --appendonly no --dir <tmp>`
// (optionally with --requirepass and further arguments), waits until it answers PING and stops
// it in its destructor. Command() is an independent admin connection for setting up and checking
// state beside the client under test. A missing redis-server makes the constructor throw, so the
// test fails instead of being skipped.
#ifndef KORVELAN_TESTS_SUPPORT_REDIS_SERVER_H_
#define KORVELAN_TESTS_SUPPORT_REDIS_SERVER_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace korvelan::testing {

// A reply read by the admin connection, flattened for assertions.
struct RespReply {
  enum class Type { kNone, kString, kArray, kInteger, kNil, kStatus, kError };
  Type type = Type::kNone;  // kNone: no reply (connection failed or lost)
  std::string text;         // string, status or error text
  long long integer = 0;
  std::vector<std::string> elements;  // array elements that are texts or integers, as text

  bool ok() const { return type == Type::kStatus && text == "OK"; }
};

// Sends one command (one argument per entry) on a fresh connection to 127.0.0.1:port, after
// AUTH when a password is given.
RespReply RespCommand(int port, const std::vector<std::string>& args,
                      const std::string& password = {});
// The same after the command `auth` ("AUTH user pass", say) when it is not empty.
RespReply RespCommandAuth(int port, const std::vector<std::string>& args,
                          const std::vector<std::string>& auth);

// A loopback TCP port that nothing listens on right now.
int FreeLoopbackPort();
// A close-on-exec socket listening on a free loopback port with the given backlog; throws when
// it can't be made.
int ListenOnLoopback(int backlog, int& port);

// A loopback listener whose backlog is full: a connection attempt to it neither succeeds nor is
// refused until the attempt's own time-out.
class BlackHole {
 public:
  BlackHole();
  ~BlackHole();
  BlackHole(const BlackHole&) = delete;
  BlackHole& operator=(const BlackHole&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  int fillers_[3] = {-1, -1, -1};
};

// One child process with its output sent to a log file.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program with args (args[0] is the program path); throws when it can't be started.
  void start(const std::vector<std::string>& args, const std::string& logPath);
  // Sends the signal and reaps the process; nothing when it is not running.
  void stop(int signal);
  bool running() const { return pid_ > 0; }
  // False once the process has exited (it is then reaped).
  bool alive();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct RedisServerOptions {
  std::string password;                // --requirepass when not empty
  std::vector<std::string> extraArgs;  // appended to the command line
  int port = 0;                        // 0: a free port
  // How the admin connection (command(), the readiness check) logs in, when the default user
  // is restricted by extraArgs; empty: "AUTH <password>" when a password is set.
  std::vector<std::string> adminAuth;
};

class RedisServer {
 public:
  explicit RedisServer(RedisServerOptions options = {});
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", and the same in UTF-16.
  std::string endpoint() const;
  std::u16string endpoint16() const;
  const std::string& dir() const { return dir_.path(); }

  RespReply command(const std::vector<std::string>& args) const;
  // Stops the server (SIGTERM) and waits for it; start() brings it back on the same port.
  void stop();
  void start();
  bool running() const { return process_.running(); }
  pid_t pid() const { return process_.pid(); }

 private:
  std::vector<std::string> adminAuth() const;

  RedisServerOptions options_;
  TempDir dir_;
  int port_ = 0;
  ChildProcess process_;
};

// Keeps a process frozen (SIGSTOP) for its lifetime, and lets it go on (SIGCONT) at the end, so
// that a failing test leaves nothing stopped.
class Frozen {
 public:
  explicit Frozen(pid_t pid);
  ~Frozen() { release(); }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  void release();

 private:
  pid_t pid_;
};

// Runs call() on a thread of its own. When it has not returned within `patience`, `release()`
// is run (letting a frozen peer go on, say) so that the test never hangs; returns whether the
// call had returned before that. Not a time bound on the code under test: only the outcome of
// the call is checked.
template <class Call, class Release>
bool ReturnsWhileFrozen(Call&& call, Release&& release, std::chrono::milliseconds patience);

// A TCP proxy on a loopback port in front of a server. Armed with dropReplyTo(), it passes the
// next command of that name on to the server, so that the server runs it, and then throws the
// reply away and hangs up on the client, as a network that fails between the two would.
class ReplyDroppingProxy {
 public:
  explicit ReplyDroppingProxy(int serverPort);
  ~ReplyDroppingProxy();
  ReplyDroppingProxy(const ReplyDroppingProxy&) = delete;
  ReplyDroppingProxy& operator=(const ReplyDroppingProxy&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  void dropReplyTo(const std::string& command);
  // Replies dropped so far.
  int dropped() const;

 private:
  void serve();

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string armedFor_;  // the command name as sent, "" when not armed
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

// Polls PING on the port (after the auth command when one is given) until the reply is PONG or the
// time runs out.
bool WaitForPong(int port, const std::vector<std::string>& auth, std::chrono::milliseconds limit);

void SleepMs(int ms);

// Runs check() every 50 ms until it returns true or the time runs out; returns its last result.
template <class F>
bool WaitUntil(F&& check, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    SleepMs(50);
  }
}

template <class Call, class Release>
bool ReturnsWhileFrozen(Call&& call, Release&& release, std::chrono::milliseconds patience) {
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  std::thread caller([&] {
    call();
    done.set_value();
  });
  const bool inTime = returned.wait_for(patience) == std::future_status::ready;
  if (!inTime) release();
  caller.join();
  return inTime;
}

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_SUPPORT_REDIS_SERVER_H_
