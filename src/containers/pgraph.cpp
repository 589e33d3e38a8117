// The graph store: nodes, links, lookups and clearing. The traversals are in
// graph_traversal.cpp.
#include "containers/pgraph.h"

#include <utility>

namespace korvelan {

PGraph::PGraph(GraphRelease nodeRelease, GraphRelease linkRelease) noexcept
    : nodeRelease_(nodeRelease), linkRelease_(linkRelease) {}

PGraph::~PGraph() {
  // Clearing allocates nothing unless a callback changes the graph meanwhile; should it fail,
  // the remaining nodes go without their callbacks rather than the process.
  try {
    Clear();
  } catch (...) {
  }
}

bool PGraph::AddNode(const int64_t& id, bool primary, void* data) {
  if (nodes_.Contains(id)) return false;
  auto node = std::make_shared<Node>();
  node->primary = primary;
  node->root = true;
  node->data = data;
  return nodes_.Insert(id, std::move(node));
}

Node* PGraph::GetNode(const int64_t& id) const {
  const std::shared_ptr<Node>* found = nodes_.Find(id);
  return found != nullptr ? found->get() : nullptr;
}

bool PGraph::NodeExists(const int64_t& id) const { return nodes_.Contains(id); }

bool PGraph::IsPrimary(const int64_t& id) const {
  const Node* node = GetNode(id);
  return node != nullptr && node->primary;
}

void PGraph::SetPrimary(const int64_t& id, bool primary) {
  if (Node* node = GetNode(id)) node->primary = primary;
}

void* PGraph::NodeData(const int64_t& id) const {
  const Node* node = GetNode(id);
  return node != nullptr ? node->data : nullptr;
}

bool PGraph::LinkExists(const int64_t& from, const int64_t& to) const {
  const Node* node = GetNode(from);
  return node != nullptr && node->links.contains(to);
}

bool PGraph::AddLink(const int64_t& from, const int64_t& to, void* data) {
  if (from == to) return false;
  Node* node = GetNode(from);
  if (node == nullptr) return false;
  return node->links.emplace(to, data).second;
}

void* PGraph::LinkData(const int64_t& from, const int64_t& to) const {
  const Node* node = GetNode(from);
  if (node == nullptr) return nullptr;
  auto it = node->links.find(to);
  return it != node->links.end() ? it->second : nullptr;
}

void PGraph::Clear() {
  nodes_.StartLoop();
  int64_t id = 0;
  std::shared_ptr<Node> node;
  while (nodes_.GetNext(id, node, true)) {
    // The node has left the table; `node` keeps it alive while its callbacks run.
    if (linkRelease_ != nullptr) {
      for (const auto& link : node->links) linkRelease_(link.second);
    }
    node->links.clear();
    if (nodeRelease_ != nullptr) nodeRelease_(node->data);
    node.reset();
  }
  nodes_.Clear();
}

}  // namespace korvelan
