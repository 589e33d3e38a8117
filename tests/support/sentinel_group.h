// A Redis Sentinel group for tests: one master, one replica and three
// `redis-server --sentinel` processes that monitor them with a short down-after-milliseconds,
// all on free loopback ports in a temporary folder. The constructor returns once the Sentinels
// know the replica and each other; the destructor stops every process.
#ifndef KORVELAN_TESTS_SUPPORT_SENTINEL_GROUP_H_
#define KORVELAN_TESTS_SUPPORT_SENTINEL_GROUP_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/redis_server.h"
#include "support/temp_dir.h"

namespace korvelan::testing {

class SentinelGroup {
 public:
  explicit SentinelGroup(std::string masterName = "kvlmaster");
  ~SentinelGroup();
  SentinelGroup(const SentinelGroup&) = delete;
  SentinelGroup& operator=(const SentinelGroup&) = delete;

  const std::string& masterName() const { return masterName_; }
  // "127.0.0.1:<port>" of each Sentinel.
  std::vector<std::string> sentinelEndpoints() const;
  // The master that every running Sentinel names now, "127.0.0.1:<port>"; empty when they disagree.
  std::string currentMaster() const;
  // A command on the node at "127.0.0.1:<port>".
  RespReply commandOn(const std::string& endpoint, const std::vector<std::string>& args) const;

  // Asks a Sentinel (the first unless told) to fail over (SENTINEL FAILOVER); throws when it
  // refuses. Returns when the command that it accepted was sent.
  std::chrono::steady_clock::time_point ForceFailover(size_t sentinel = 0);
  // Stops a Sentinel (SIGTERM), starts it again on the same port with the configuration that it
  // kept, and waits until it answers and knows the group again.
  void RestartSentinel(size_t sentinel);
  // Kills a Sentinel for good (SIGKILL).
  void StopSentinel(size_t sentinel);
  // The process of the current master; for freezing it (Frozen).
  pid_t masterPid() const;
  // Waits until every running node other than the master replicates the current master with
  // its link up, so that another failover has a replica to promote.
  bool WaitForReplicas(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Kills the current master process (SIGKILL).
  void KillMaster();
  // Waits until every Sentinel names a master other than `previous` and that node reports
  // itself master; false when the limit passes first.
  bool WaitForNewMaster(const std::string& previous,
                        std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  struct Node {
    int port = 0;
    ChildProcess process;
  };
  void startNode(Node& node, const std::vector<std::string>& extra, const std::string& name);
  void startSentinel(Node& node, int masterPort, const std::string& name);
  void runSentinel(Node& node, const std::string& name);
  bool settled() const;

  std::string masterName_;
  TempDir dir_;
  std::vector<std::unique_ptr<Node>> data_;       // master first, then the replica
  std::vector<std::unique_ptr<Node>> sentinels_;  // three
};

}  // namespace korvelan::testing

#endif  // KORVELAN_TESTS_SUPPORT_SENTINEL_GROUP_H_
