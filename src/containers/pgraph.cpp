// The graph store: nodes, links, lookups and clearing. The traversals are in
// graph_traversal.cpp.
#include "containers/pgraph.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvelan {

namespace graph {

std::shared_ptr<Node> NodePool::Add() {
  if (size_ == kNoIndex) throw std::length_error("too many graph nodes");
  const uint32_t number = size_;
  const int block = std::bit_width(number >> kFirstBits);
  if (bases_[block] == nullptr) {
    const size_t count =
        block == 0 ? size_t{1} << kFirstBits : size_t{1} << (kFirstBits - 1 + block);
    // The array is owned before the shared count is allocated: a shared_ptr made straight from
    // new[] whose count could not be allocated had g++ destroy the nodes twice.
    auto nodes = std::make_unique<Node[]>(count);
    blocks_[block] = std::shared_ptr<Node[]>(std::move(nodes));
    bases_[block] = blocks_[block].get();
  }
  Node& node = At(number);
  node.number = number;
  ++size_;
  // Shares the block's ownership: no allocation per node.
  return std::shared_ptr<Node>(blocks_[block], &node);
}

void NodePool::DropLast() noexcept {
  Node& node = At(--size_);
  node.links.Clear();
  node.primary = node.root = false;
  node.data = nullptr;
  node.id = 0;
}

void NodePool::Reset() noexcept {
  for (int block = 0; block < kBlocks; ++block) {
    blocks_[block].reset();
    bases_[block] = nullptr;
  }
  size_ = 0;
}

}  // namespace graph

PGraph::PGraph(GraphRelease nodeRelease, GraphRelease linkRelease) noexcept
    : nodeRelease_(nodeRelease), linkRelease_(linkRelease) {}

PGraph::~PGraph() {
  // Clearing allocates nothing itself; a callback that fails is not ours to report.
  try {
    Clear();
  } catch (...) {
  }
}

bool PGraph::AddNode(const int64_t& id, bool primary, void* data) {
  if (index_.Find(id) != graph::kNoIndex) return false;
  ReserveWalks(size_t{pool_.Size()} + 1);
  std::shared_ptr<Node> node = pool_.Add();
  try {
    node->primary = primary;
    node->root = true;
    node->data = data;
    node->id = id;
    index_.Insert(id, node->number);
    try {
      nodes_.Insert(id, std::move(node));
    } catch (...) {
      index_.Erase(id);
      throw;
    }
  } catch (...) {
    node.reset();
    pool_.DropLast();
    throw;
  }
  return true;
}

Node* PGraph::GetNode(const int64_t& id) const {
  const uint32_t number = index_.Find(id);
  return number != graph::kNoIndex ? &pool_.At(number) : nullptr;
}

bool PGraph::NodeExists(const int64_t& id) const { return index_.Find(id) != graph::kNoIndex; }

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
  return node != nullptr && node->links.Contains(to);
}

bool PGraph::AddLink(const int64_t& from, const int64_t& to, void* data) {
  if (from == to) return false;
  // Both lookups miss the cache on a large graph: start them together.
  index_.Prefetch(from);
  index_.Prefetch(to);
  Node* node = GetNode(from);
  if (node == nullptr) return false;
  return node->links.Add(to, data, index_.Find(to));
}

void* PGraph::LinkData(const int64_t& from, const int64_t& to) const {
  const Node* node = GetNode(from);
  if (node == nullptr) return nullptr;
  const graph::Link* link = node->links.Find(to);
  return link != nullptr ? link->data : nullptr;
}

void PGraph::Clear() {
  // A callback may add nodes and links while this runs, also behind the loop or through a Clear
  // of its own; they are taken out in a further round, so that every pointer the graph holds is
  // released once and the graph ends empty.
  while (nodes_.Size() != 0) {
    nodes_.StartLoop();
    int64_t id = 0;
    std::shared_ptr<Node> node;
    while (nodes_.GetNext(id, node, true)) {
      // The node has left the table and the index; `node` keeps it alive while its callbacks
      // run.
      index_.Erase(id);
      ++takenOut_;
      if (linkRelease_ != nullptr) {
        for (const graph::Link& link : node->links) linkRelease_(link.data);
      }
      node->links.Clear();
      if (nodeRelease_ != nullptr) nodeRelease_(node->data);
      node.reset();
    }
  }
  index_.Clear();
  pool_.Reset();
  takenOut_ = 0;
  visitMarks_ = {};
  visit_ = 0;
  path_ = {};
}

std::string PGraph::CheckInvariants() const {
  const std::string none;
  auto at = [](const char* what, int64_t id) {
    return std::string(what) + " at id " + std::to_string(id);
  };
  if (index_.Size() != nodes_.Size()) return "the index and the table differ in size";
  if (uint64_t{nodes_.Size()} + takenOut_ != pool_.Size())
    return "the pool holds nodes that are neither in the table nor taken out";
  if (visitMarks_.size() < pool_.Size()) return "visit marks missing for some node numbers";
  if (path_.capacity() < pool_.Size()) return "no room on the walk path for every node";
  if (!path_.empty()) return "the walk path is not empty between walks";
  for (const auto& [id, node] : nodes_.Entries()) {
    if (node->id != id) return at("a node carries another id", id);
    if (node->number >= pool_.Size() || &pool_.At(node->number) != node.get())
      return at("the node is not the pool's node of its number", id);
    if (index_.Find(id) != node->number) return at("the index gives another number", id);
    const graph::Link* previous = nullptr;
    for (const graph::Link& link : node->links) {
      if (link.childId == id) return at("a link to itself", id);
      if (previous != nullptr && previous->childId >= link.childId)
        return at("links not in strictly ascending child id", id);
      previous = &link;
      if (link.childNumber == graph::kNoIndex) continue;
      if (link.childNumber >= pool_.Size() || pool_.At(link.childNumber).id != link.childId)
        return at("a cached child number leads to another node", id);
      if (takenOut_ == 0 && index_.Find(link.childId) != link.childNumber)
        return at("a cached child number is not the index's", id);
    }
  }
  return none;
}

void PGraph::ReserveWalks(size_t nodes) {
  // Doubling, so that adding nodes one by one costs amortised constant time.
  if (visitMarks_.size() < nodes) visitMarks_.resize(std::max(nodes, visitMarks_.size() * 2));
  if (path_.capacity() < nodes) path_.reserve(std::max(nodes, path_.capacity() * 2));
}

uint32_t PGraph::NewVisits(uint32_t count) const noexcept {
  if (visit_ > UINT32_MAX - count) {
    std::fill(visitMarks_.begin(), visitMarks_.end(), 0);
    visit_ = 0;
  }
  const uint32_t first = visit_ + 1;
  visit_ += count;
  return first;
}

}  // namespace korvelan
