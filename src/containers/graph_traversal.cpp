// The graph traversals. Every walk is depth-first on an explicit last-in-first-out stack and
// pushes the children of a node in ascending id, so the child with the highest id is taken
// first; the order of every result follows from that.
//
// The descendant walks reach a part of the graph only, so they look nodes up in the node table
// as they go. The whole-graph walks (dependency order, loops, roots, different paths) first
// take a dense snapshot and then work on arrays indexed by node position.
#include "containers/graph_traversal.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace korvelan {
namespace detail {

namespace {

// Slots of an IdTable for `n` entries: a power of two with the table at most half full.
size_t CapacityFor(size_t n) {
  size_t capacity = 16;
  while (capacity / 2 < n) capacity *= 2;
  return capacity;
}

// States of the three-state walks.
constexpr uint8_t kWhite = 0;  // not yet met
constexpr uint8_t kGray = 1;   // expanded, its descendants being walked
constexpr uint8_t kBlack = 2;  // finished

}  // namespace

IdTable::IdTable(size_t expected) {
  if (expected != 0) Rehash(CapacityFor(expected));
}

size_t IdTable::Home(int64_t id) const noexcept {
  return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> shift_);
}

bool IdTable::Insert(int64_t id, uint32_t value) {
  if ((size_ + 1) * 2 > values_.size()) Rehash(CapacityFor(size_ + 1));
  const size_t mask = values_.size() - 1;
  for (size_t i = Home(id);; i = (i + 1) & mask) {
    if (values_[i] == kNoIndex) {
      keys_[i] = id;
      values_[i] = value;
      ++size_;
      return true;
    }
    if (keys_[i] == id) return false;
  }
}

uint32_t IdTable::Find(int64_t id) const noexcept {
  if (size_ == 0) return kNoIndex;
  const size_t mask = values_.size() - 1;
  for (size_t i = Home(id);; i = (i + 1) & mask) {
    if (values_[i] == kNoIndex) return kNoIndex;
    if (keys_[i] == id) return values_[i];
  }
}

void IdTable::Rehash(size_t capacity) {
  std::vector<int64_t> keys(capacity);
  std::vector<uint32_t> values(capacity, kNoIndex);
  keys.swap(keys_);
  values.swap(values_);
  shift_ = 64 - std::countr_zero(capacity);
  size_ = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] != kNoIndex) Insert(keys[i], values[i]);
  }
}

IdIndex::IdIndex(const std::vector<int64_t>& ascending) {
  if (ascending.empty()) return;
  low_ = ascending.front();
  const uint64_t span = static_cast<uint64_t>(ascending.back()) - static_cast<uint64_t>(low_);
  const size_t n = ascending.size();
  if (span / 4 < n) {
    // At most about four slots per id: a direct table is both smaller and faster than hashing.
    direct_.assign(static_cast<size_t>(span) + 1, kNoIndex);
    for (size_t i = 0; i < n; ++i)
      direct_[static_cast<uint64_t>(ascending[i]) - static_cast<uint64_t>(low_)] =
          static_cast<uint32_t>(i);
  } else {
    direct_mode_ = false;
    sparse_ = IdTable(n);
    for (size_t i = 0; i < n; ++i) sparse_.Insert(ascending[i], static_cast<uint32_t>(i));
  }
}

DenseGraph::DenseGraph(const NodeTable& table) {
  const uint64_t n = table.Size();
  if (n >= kNoIndex) throw std::length_error("graph too large to walk");
  ids.reserve(n);
  nodes.reserve(n);
  primary.reserve(n);
  first.reserve(n + 1);
  uint64_t links = 0;
  for (const auto& [id, node] : table.entries()) {
    ids.push_back(id);
    nodes.push_back(node.get());
    primary.push_back(node->primary ? 1 : 0);
    first.push_back(links);
    links += node->links.size();
  }
  first.push_back(links);
  const IdIndex index(ids);
  children.resize(links);

  // The link entries of the nodes lie scattered on the heap, so reading them is a chain of
  // cache misses per node. Several nodes are read side by side, one entry each in turn, so that
  // their misses overlap instead of following one another.
  using LinkIter = std::map<int64_t, void*>::const_iterator;
  struct Lane {
    LinkIter next, end;
    uint32_t* out;
  };
  constexpr int kLanes = 16;
  Lane lanes[kLanes];
  int active = 0;
  uint32_t pending = 0;  // the next node not yet given a lane
  auto load = [&](Lane& lane) {
    for (; pending < n; ++pending) {
      const auto& nodeLinks = nodes[pending]->links;
      if (nodeLinks.empty()) continue;
      lane = Lane{nodeLinks.begin(), nodeLinks.end(), children.data() + first[pending]};
      ++pending;
      return true;
    }
    return false;
  };
  while (active < kLanes && load(lanes[active])) ++active;
  bool missing = false;
  while (active > 0) {
    for (int i = 0; i < active;) {
      Lane& lane = lanes[i];
      const uint32_t child = index.Find(lane.next->first);
      missing |= child == kNoIndex;
      *lane.out++ = child;
      if (++lane.next == lane.end && !load(lane)) {
        lane = lanes[--active];
        continue;
      }
      ++i;
    }
  }
  if (missing) DropMissingChildren();
}

void DenseGraph::DropMissingChildren() {
  uint64_t kept = 0;
  for (size_t i = 0; i + 1 < first.size(); ++i) {
    const uint64_t begin = first[i], end = first[i + 1];
    first[i] = kept;
    for (uint64_t e = begin; e < end; ++e)
      if (children[e] != kNoIndex) children[kept++] = children[e];
  }
  first.back() = kept;
  children.resize(kept);
}

namespace {

// The three-state walk whose states persist across starts: every node that is not yet black
// starts a walk, in ascending order. For each child c of an expanded node, `onChild(c, state)`
// tells whether c is pushed; `onFinish(x)` runs when x turns black.
template <class OnChild, class OnFinish>
void WalkFromEveryNode(const DenseGraph& graph, OnChild&& onChild, OnFinish&& onFinish) {
  const uint32_t n = graph.Size();
  const uint64_t* first = graph.first.data();
  const uint32_t* children = graph.children.data();
  std::vector<uint8_t> state(n, kWhite);
  std::vector<uint32_t> stack;
  for (uint32_t start = 0; start < n; ++start) {
    if (state[start] == kBlack) continue;
    stack.push_back(start);
    while (!stack.empty()) {
      const uint32_t x = stack.back();
      stack.pop_back();
      if (state[x] == kWhite) {
        // x goes back on the stack as its finishing mark, below its children.
        state[x] = kGray;
        stack.push_back(x);
        for (uint64_t e = first[x]; e < first[x + 1]; ++e) {
          const uint32_t c = children[e];
          if (onChild(c, state[c])) stack.push_back(c);
        }
      } else if (state[x] == kGray) {
        state[x] = kBlack;
        onFinish(x);
      }
    }
  }
}

}  // namespace

bool DependencyOrder(const DenseGraph& graph, NumVec* out) {
  bool loop = false;
  WalkFromEveryNode(
      graph,
      [&loop](uint32_t, uint8_t state) {
        // A gray child closes a loop. A black child would be popped without effect, so it is
        // not pushed at all.
        if (state == kGray) loop = true;
        return state == kWhite;
      },
      [&graph, out](uint32_t x) {
        if (out != nullptr && graph.primary[x] != 0) out->push_back(graph.ids[x]);
      });
  return loop;
}

std::vector<uint8_t> RootFlags(const DenseGraph& graph) {
  std::vector<uint8_t> roots(graph.Size(), 1);
  WalkFromEveryNode(
      graph,
      [&roots](uint32_t c, uint8_t state) {
        if (state == kGray) return false;  // a link closing a loop takes no root flag
        // Every pushed child is popped above its parent's finishing mark, with the stack not
        // empty, and loses its flag then; a black child does nothing else when popped, so it
        // loses the flag here and is not pushed.
        roots[c] = 0;
        return state == kWhite;
      },
      [](uint32_t) {});
  return roots;
}

bool DifferentPathsOrLoops(const DenseGraph& graph, const std::vector<uint8_t>& roots) {
  const uint32_t n = graph.Size();
  // The states start white for every root; a node counts as white unless its stamp is the
  // current root's, so resetting costs nothing.
  std::vector<uint32_t> stamp(n, 0);
  std::vector<uint8_t> state(n, kWhite);
  std::vector<uint32_t> stack;
  uint32_t epoch = 0;
  auto stateOf = [&](uint32_t x) -> uint8_t { return stamp[x] == epoch ? state[x] : kWhite; };
  for (uint32_t start = 0; start < n; ++start) {
    if (roots[start] == 0) continue;
    ++epoch;
    stack.push_back(start);
    while (!stack.empty()) {
      const uint32_t x = stack.back();
      stack.pop_back();
      const uint8_t current = stateOf(x);
      if (current == kBlack) return true;  // reached a second time from this root
      if (current == kGray) {
        state[x] = kBlack;
        continue;
      }
      stamp[x] = epoch;
      state[x] = kGray;
      stack.push_back(x);
      for (uint64_t e = graph.first[x]; e < graph.first[x + 1]; ++e) {
        const uint32_t c = graph.children[e];
        // A link closing a loop decides the answer: nothing found later can change it.
        if (stateOf(c) == kGray) return true;
        stack.push_back(c);
      }
    }
  }
  return false;
}

namespace {

// Computes the root flags and writes them into the nodes.
std::vector<uint8_t> WriteRoots(const DenseGraph& graph) {
  std::vector<uint8_t> roots = RootFlags(graph);
  for (uint32_t i = 0; i < graph.Size(); ++i) graph.nodes[i]->root = roots[i] != 0;
  return roots;
}

// Depth-first walk from `start` over nodes looked up in `graph`: each id is expanded at its
// first pop only, when `visit(id, node)` runs and the node's children are pushed. Ids that are
// not nodes are passed over.
template <class Visit>
void WalkDescendants(const PGraph& graph, int64_t start, Visit&& visit) {
  std::vector<int64_t> stack{start};
  IdTable visited;
  while (!stack.empty()) {
    const int64_t x = stack.back();
    stack.pop_back();
    if (!visited.Insert(x, 0)) continue;
    const Node* node = graph.GetNode(x);
    if (node == nullptr) continue;
    visit(x, *node);
    for (const auto& link : node->links) stack.push_back(link.first);
  }
}

}  // namespace
}  // namespace detail

bool PGraph::AllChildNodes(const int64_t& id, VoidVec& out, bool includeSelf,
                           bool directOnly) const {
  out.clear();
  const int64_t start = id;
  const Node* self = GetNode(start);
  if (self == nullptr) return false;
  if (directOnly) {
    if (includeSelf) out.push_back(self->data);
    for (const auto& link : self->links) {
      if (const Node* child = GetNode(link.first)) out.push_back(child->data);
    }
    return true;
  }
  detail::WalkDescendants(*this, start, [&](int64_t x, const Node& node) {
    if (includeSelf || x != start) out.push_back(node.data);
  });
  return true;
}

bool PGraph::AllChildren(const int64_t& id, NumVec& out, bool includeSelf) const {
  out.clear();
  const int64_t start = id;
  if (!NodeExists(start)) return false;
  detail::WalkDescendants(*this, start, [&](int64_t x, const Node&) {
    if (includeSelf || x != start) out.push_back(x);
  });
  return true;
}

bool PGraph::AllChildLinks(const int64_t& id, VoidVec& out, bool directOnly) const {
  out.clear();
  const int64_t start = id;
  const Node* self = GetNode(start);
  if (self == nullptr) return false;
  auto emitLinks = [&out](const Node& node) {
    for (const auto& link : node.links) out.push_back(link.second);
  };
  if (directOnly) {
    emitLinks(*self);
    return true;
  }
  detail::WalkDescendants(*this, start, [&](int64_t, const Node& node) { emitLinks(node); });
  return true;
}

void PGraph::AllNodes(NumVec& out) const {
  out.clear();
  out.reserve(nodes_.Size());
  for (const auto& entry : nodes_.entries()) out.push_back(entry.first);
}

void PGraph::AllLinksData(VoidVec& out) const {
  out.clear();
  for (const auto& entry : nodes_.entries()) {
    for (const auto& link : entry.second->links) out.push_back(link.second);
  }
}

void PGraph::AllNodesPrimaryDepSorted(NumVec& out, bool& hasLoop) const {
  out.clear();
  hasLoop = false;
  if (nodes_.Size() == 0) return;
  const detail::DenseGraph graph(nodes_);
  out.reserve(static_cast<size_t>(std::count(graph.primary.begin(), graph.primary.end(), 1)));
  hasLoop = detail::DependencyOrder(graph, &out);
}

bool PGraph::HaveLoops() const {
  if (nodes_.Size() == 0) return false;
  const detail::DenseGraph graph(nodes_);
  return detail::DependencyOrder(graph, nullptr);
}

void PGraph::MarkRoots() {
  if (nodes_.Size() == 0) return;
  const detail::DenseGraph graph(nodes_);
  detail::WriteRoots(graph);
}

bool PGraph::HasDifferentPathsOrLoops() {
  if (nodes_.Size() == 0) return false;
  const detail::DenseGraph graph(nodes_);
  const std::vector<uint8_t> roots = detail::WriteRoots(graph);
  return detail::DifferentPathsOrLoops(graph, roots);
}

}  // namespace korvelan
