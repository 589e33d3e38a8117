// The graph traversals. Every walk is depth-first on an explicit last-in-first-out stack and
// pushes the children of a node in ascending id, so the child with the highest id is taken
// first; the order of every result follows from that.
//
// The descendant walks reach a part of the graph only, so they follow the node numbers that the
// links remember and mark visits by number. The whole-graph walks (dependency order, loops,
// roots, different paths) first take a dense snapshot and then work on arrays indexed by node
// position.
#include "containers/graph_traversal.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace korvelan {
namespace detail {

namespace {

// States of the three-state walks.
constexpr uint8_t kWhite = 0;  // not yet met
constexpr uint8_t kGray = 1;   // expanded, its descendants being walked
constexpr uint8_t kBlack = 2;  // finished

}  // namespace

DenseGraph::DenseGraph(const PGraph& graph) { MapChildren(graph, IndexNodes(graph)); }

std::vector<uint32_t> DenseGraph::IndexNodes(const PGraph& graph) {
  const NodeTable& table = graph.nodes_;
  const uint64_t n = table.Size();
  if (n >= kNoIndex) throw std::length_error("graph too large to walk");
  ids.reserve(n);
  nodes.reserve(n);
  primary.reserve(n);
  first.reserve(n + 1);
  std::vector<uint32_t> position(graph.pool_.Size(), kNoIndex);
  uint64_t links = 0;
  for (const auto& [id, node] : table.Entries()) {
    position[node->number] = static_cast<uint32_t>(ids.size());
    ids.push_back(id);
    nodes.push_back(node.get());
    primary.push_back(node->primary ? 1 : 0);
    first.push_back(links);
    links += node->links.Size();
  }
  first.push_back(links);
  return position;
}

void DenseGraph::MapChildren(const PGraph& graph, const std::vector<uint32_t>& position) {
  children.resize(first.back());
  bool missing = false;
  uint32_t* out = children.data();
  for (const Node* node : nodes) {
    for (const Link& link : node->links) {
      const uint32_t number = graph.ChildNumber(link);
      const uint32_t child = number == kNoIndex ? kNoIndex : position[number];
      missing |= child == kNoIndex;
      *out++ = child;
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

}  // namespace
}  // namespace detail

// Depth-first walk from node `start`: each node is expanded at its first pop only, when
// `visit(number, node)` runs and its children are pushed. Children that are not nodes are passed
// over, and so are children already visited, which would only be popped and dropped.
template <class Visit>
void PGraph::WalkDescendants(uint32_t start, Visit&& visit) const {
  const uint32_t mark = NewVisit();
  uint32_t* const visited = visitMarks_.data();
  std::vector<uint32_t> stack{start};
  while (!stack.empty()) {
    const uint32_t x = stack.back();
    stack.pop_back();
    if (visited[x] == mark) continue;
    visited[x] = mark;
    const Node& node = pool_.At(x);
    visit(x, node);
    for (const Link& link : node.links) {
      const uint32_t child = ChildNumber(link);
      if (child != detail::kNoIndex && visited[child] != mark) stack.push_back(child);
    }
  }
}

bool PGraph::AllChildNodes(const int64_t& id, VoidVec& out, bool includeSelf,
                           bool directOnly) const {
  out.clear();
  const uint32_t start = index_.Find(id);
  if (start == detail::kNoIndex) return false;
  const Node& self = pool_.At(start);
  if (directOnly) {
    if (includeSelf) out.push_back(self.data);
    for (const Link& link : self.links) {
      const uint32_t child = ChildNumber(link);
      if (child != detail::kNoIndex) out.push_back(pool_.At(child).data);
    }
    return true;
  }
  WalkDescendants(start, [&](uint32_t x, const Node& node) {
    if (includeSelf || x != start) out.push_back(node.data);
  });
  return true;
}

bool PGraph::AllChildren(const int64_t& id, NumVec& out, bool includeSelf) const {
  out.clear();
  const uint32_t start = index_.Find(id);
  if (start == detail::kNoIndex) return false;
  WalkDescendants(start, [&](uint32_t x, const Node& node) {
    if (includeSelf || x != start) out.push_back(node.id);
  });
  return true;
}

bool PGraph::AllChildLinks(const int64_t& id, VoidVec& out, bool directOnly) const {
  out.clear();
  const uint32_t start = index_.Find(id);
  if (start == detail::kNoIndex) return false;
  auto emitLinks = [&out](const Node& node) {
    for (const Link& link : node.links) out.push_back(link.second);
  };
  if (directOnly) {
    emitLinks(pool_.At(start));
    return true;
  }
  WalkDescendants(start, [&](uint32_t, const Node& node) { emitLinks(node); });
  return true;
}

void PGraph::AllNodes(NumVec& out) const {
  out.clear();
  out.reserve(nodes_.Size());
  for (const auto& entry : nodes_.Entries()) out.push_back(entry.first);
}

void PGraph::AllLinksData(VoidVec& out) const {
  out.clear();
  for (const auto& entry : nodes_.Entries()) {
    for (const auto& link : entry.second->links) out.push_back(link.second);
  }
}

void PGraph::AllNodesPrimaryDepSorted(NumVec& out, bool& hasLoop) const {
  out.clear();
  hasLoop = false;
  if (nodes_.Size() == 0) return;
  const detail::DenseGraph graph(*this);
  out.reserve(static_cast<size_t>(std::count(graph.primary.begin(), graph.primary.end(), 1)));
  hasLoop = detail::DependencyOrder(graph, &out);
}

bool PGraph::HaveLoops() const {
  if (nodes_.Size() == 0) return false;
  const detail::DenseGraph graph(*this);
  return detail::DependencyOrder(graph, nullptr);
}

void PGraph::MarkRoots() {
  if (nodes_.Size() == 0) return;
  const detail::DenseGraph graph(*this);
  detail::WriteRoots(graph);
}

bool PGraph::HasDifferentPathsOrLoops() {
  if (nodes_.Size() == 0) return false;
  const detail::DenseGraph graph(*this);
  const std::vector<uint8_t> roots = detail::WriteRoots(graph);
  return detail::DifferentPathsOrLoops(graph, roots);
}

}  // namespace korvelan
