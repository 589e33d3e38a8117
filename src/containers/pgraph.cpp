// The graph store: nodes, links, lookups and clearing. The traversals are in
// graph_traversal.cpp.
#include "containers/pgraph.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace korvelan {

namespace detail {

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

}  // namespace detail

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
  if (index_.Find(id) != detail::kNoIndex) return false;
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
  return number != detail::kNoIndex ? &pool_.At(number) : nullptr;
}

bool PGraph::NodeExists(const int64_t& id) const { return index_.Find(id) != detail::kNoIndex; }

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
  const Link* link = node->links.Find(to);
  return link != nullptr ? link->second : nullptr;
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
        for (const Link& link : node->links) linkRelease_(link.second);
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

uint32_t PGraph::ChildNumber(const Link& link) const noexcept {
  if (takenOut_ != 0) return index_.Find(link.first);
  if (link.child == detail::kNoIndex) link.child = index_.Find(link.first);
  return link.child;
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
