/*
 * Builds a live Redis Sentinel group on loopback and drives failovers in it. The data nodes come
 * up first, then the Sentinels, and construction ends only when the Sentinels agree on the
 * topology. Afterwards the roles in data_ can swap, so the methods ask the running Sentinels for
 * the master through currentMaster() and then match its port to a child process. State changes are
 * observed by polling with WaitUntil, where an empty master name means that there is no agreement
 * yet.
 */
#include "support/sentinel_group.h"

#include <signal.h>

#include <stdexcept>

namespace korvelan::testing {
namespace {

std::string Endpoint(int port) { return "127.0.0.1:" + std::to_string(port); }

int PortOf(const std::string& endpoint) {
  return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}

// The value after `field` in a flat field/value array reply.
std::string Field(const RespReply& reply, const std::string& field) {
  // Steps over pairs, so a value that happens to equal a field name is not taken for one. An
  // unpaired last element is ignored, and a missing field gives an empty string.
  for (size_t i = 0; i + 1 < reply.elements.size(); i += 2) {
    if (reply.elements[i] == field) return reply.elements[i + 1];
  }
  return {};
}

bool Answers(int port) {
  const RespReply r = RespCommand(port, {"PING"});
  return r.type == RespReply::Type::kStatus && r.text == "PONG";
}

}  // namespace

SentinelGroup::SentinelGroup(std::string masterName) : masterName_(std::move(masterName)) {
  // Each Node is held by pointer, so references to it stay valid while the vectors grow.
  for (int i = 0; i < 2; ++i) data_.push_back(std::make_unique<Node>());
  for (int i = 0; i < 3; ++i) sentinels_.push_back(std::make_unique<Node>());
  Node& master = *data_[0];
  startNode(master, {}, "master");
  // The master's port is chosen inside startNode, so the master must be started before this
  // argument list is built.
  startNode(*data_[1], {"--replicaof", "127.0.0.1", std::to_string(master.port)}, "replica");
  // Sentinels find replicas through the master's INFO output, so the link has to be up before they
  // start looking.
  const bool synced = WaitUntil(
      [&] {
        const std::string info = RespCommand(data_[1]->port, {"INFO", "replication"}).text;
        return info.find("master_link_status:up") != std::string::npos;
      },
      std::chrono::seconds(30));
  if (!synced) throw std::runtime_error("replica did not sync");
  for (size_t i = 0; i < sentinels_.size(); ++i) {
    startSentinel(*sentinels_[i], master.port, "sentinel" + std::to_string(i));
  }
  if (!WaitUntil([&] { return settled(); }, std::chrono::seconds(60))) {
    throw std::runtime_error("the Sentinels did not settle");
  }
}

SentinelGroup::~SentinelGroup() {
  // Sentinels go first, so that none is left to react to the data nodes going down. The folder
  // outlives this body, since members are destroyed after it.
  for (auto& node : sentinels_) node->process.stop(SIGKILL);
  for (auto& node : data_) node->process.stop(SIGKILL);
}

void SentinelGroup::startNode(Node& node, const std::vector<std::string>& extra,
                              const std::string& name) {
  node.port = FreeLoopbackPort();
  const std::string dir = dir_.file(name);
  // Writing a placeholder creates the node's folder, which must exist before redis-server changes
  // into it through --dir.
  dir_.write(name + "/.keep", "");
  std::vector<std::string> args = {"redis-server",
                                   "--port",
                                   std::to_string(node.port),
                                   "--bind",
                                   "127.0.0.1",
                                   "--save",
                                   "",
                                   "--appendonly",
                                   "no",
                                   "--dir",
                                   dir};
  args.insert(args.end(), extra.begin(), extra.end());
  node.process.start(args, dir + "/redis.log");
  // Also ends the wait when the process dies, so a bad start fails at once rather than after 10
  // seconds. The second alive() check then tells that case from a real answer.
  if (!WaitUntil([&] { return Answers(node.port) || !node.process.alive(); },
                 std::chrono::seconds(10)) ||
      !node.process.alive()) {
    throw std::runtime_error(name + " did not start: " + dir_.read(name + "/redis.log"));
  }
}

// Writes a configuration with quorum 2, then launches it. With three Sentinels, one can be stopped
// and the other two still reach both the quorum and the majority that a failover needs.
void SentinelGroup::startSentinel(Node& node, int masterPort, const std::string& name) {
  node.port = FreeLoopbackPort();
  const std::string config = name + "/sentinel.conf";
  // Short timings so that a killed master is noticed within seconds.
  dir_.write(config, "port " + std::to_string(node.port) +
                         "\n"
                         "bind 127.0.0.1\n"
                         "dir " +
                         dir_.file(name) +
                         "\n"
                         "sentinel monitor " +
                         masterName_ + " 127.0.0.1 " + std::to_string(masterPort) +
                         " 2\n"
                         "sentinel down-after-milliseconds " +
                         masterName_ +
                         " 1000\n"
                         "sentinel failover-timeout " +
                         masterName_ +
                         " 2000\n"
                         "sentinel parallel-syncs " +
                         masterName_ + " 1\n");
  runSentinel(node, name);
}

// Starts from the configuration already on disk and leaves node.port alone, which lets a restart
// reuse both.
void SentinelGroup::runSentinel(Node& node, const std::string& name) {
  node.process.start({"redis-server", dir_.file(name + "/sentinel.conf"), "--sentinel"},
                     dir_.file(name + "/sentinel.log"));
  if (!WaitUntil([&] { return Answers(node.port) || !node.process.alive(); },
                 std::chrono::seconds(10)) ||
      !node.process.alive()) {
    throw std::runtime_error(name + " did not start: " + dir_.read(name + "/sentinel.log"));
  }
}

bool SentinelGroup::settled() const {
  for (const auto& node : sentinels_) {
    // A stopped Sentinel is not asked, but its peers still count it: Sentinels don't forget each
    // other by themselves, so 2 remains the expected number.
    if (!node->process.running()) continue;
    const RespReply master = RespCommand(node->port, {"SENTINEL", "MASTER", masterName_});
    if (master.type != RespReply::Type::kArray) return false;
    // The flags must match exactly: an additional one, such as s_down, means that this Sentinel
    // sees the master as unreachable. A missing field reads as empty and also fails.
    if (Field(master, "num-slaves") != "1" || Field(master, "num-other-sentinels") != "2" ||
        Field(master, "flags") != "master") {
      return false;
    }
  }
  return true;
}

std::vector<std::string> SentinelGroup::sentinelEndpoints() const {
  std::vector<std::string> out;
  for (const auto& node : sentinels_) out.push_back(Endpoint(node->port));
  return out;
}

std::string SentinelGroup::currentMaster() const {
  std::string named;
  for (const auto& node : sentinels_) {
    if (!node->process.running()) continue;
    const RespReply r =
        RespCommand(node->port, {"SENTINEL", "get-master-addr-by-name", masterName_});
    // An unknown master name gives a null reply rather than a host and port pair, and counts as no
    // agreement.
    if (r.type != RespReply::Type::kArray || r.elements.size() != 2) return {};
    const std::string address = r.elements[0] + ":" + r.elements[1];
    // One dissenter is enough: if two Sentinels name port 7001 and the third 7002, the result is
    // empty. It is also empty when no Sentinel runs.
    if (!named.empty() && named != address) return {};
    named = address;
  }
  return named;
}

RespReply SentinelGroup::commandOn(const std::string& endpoint,
                                   const std::vector<std::string>& args) const {
  return RespCommand(PortOf(endpoint), args);
}

void SentinelGroup::RestartSentinel(size_t sentinel) {
  Node& node = *sentinels_[sentinel];
  // SIGTERM lets the Sentinel exit in an orderly way. Calling startSentinel instead would pick a
  // new port and overwrite the state that Sentinel saves in its configuration file.
  node.process.stop(SIGTERM);
  runSentinel(node, "sentinel" + std::to_string(sentinel));
  if (!WaitUntil([&] { return settled(); }, std::chrono::seconds(60))) {
    throw std::runtime_error("the Sentinels did not settle after a restart");
  }
}

void SentinelGroup::StopSentinel(size_t sentinel) { sentinels_[sentinel]->process.stop(SIGKILL); }

pid_t SentinelGroup::masterPid() const {
  const std::string master = currentMaster();
  for (const auto& node : data_) {
    // An empty master name equals no endpoint, so disagreement falls through to the throw.
    if (Endpoint(node->port) == master) return node->process.pid();
  }
  throw std::runtime_error("no agreed master");
}

std::chrono::steady_clock::time_point SentinelGroup::ForceFailover(size_t sentinel) {
  // A Sentinel refuses while it has no good replica yet; ask again for a while.
  RespReply r;
  std::chrono::steady_clock::time_point sent;
  const bool accepted = WaitUntil(
      [&] {
        // Taken before each attempt and overwritten by the next, so the result excludes refused
        // attempts but includes the accepted command's round trip.
        sent = std::chrono::steady_clock::now();
        r = RespCommand(sentinels_[sentinel]->port, {"SENTINEL", "FAILOVER", masterName_});
        return r.ok();
      },
      std::chrono::seconds(30));
  if (!accepted) throw std::runtime_error("SENTINEL FAILOVER refused: " + r.text);
  return sent;
}

bool SentinelGroup::WaitForReplicas(std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        const std::string master = currentMaster();
        if (master.empty()) return false;
        for (const auto& node : data_) {
          // A killed former master is skipped, so it can't hold up the wait.
          if (!node->process.running() || Endpoint(node->port) == master) continue;
          const std::string info = RespCommand(node->port, {"INFO", "replication"}).text;
          // The link alone is not enough: just after a failover, a node may still be attached to
          // the old master.
          if (info.find("master_port:" + std::to_string(PortOf(master))) == std::string::npos ||
              info.find("master_link_status:up") == std::string::npos) {
            return false;
          }
        }
        return true;
      },
      limit);
}

void SentinelGroup::KillMaster() {
  const std::string master = currentMaster();
  if (master.empty()) throw std::runtime_error("no agreed master to kill");
  const int port = PortOf(master);
  for (auto& node : data_) {
    if (node->port == port) {
      node->process.stop(SIGKILL);
      return;
    }
  }
  throw std::runtime_error("the master " + master + " is not one of the group's nodes");
}

bool SentinelGroup::WaitForNewMaster(const std::string& previous, std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        const std::string master = currentMaster();
        if (master.empty() || master == previous) return false;
        // Sentinels' agreement is only their view, so the node itself must confirm its role.
        const std::string info = commandOn(master, {"INFO", "replication"}).text;
        return info.find("role:master") != std::string::npos;
      },
      limit);
}

}  // namespace korvelan::testing
