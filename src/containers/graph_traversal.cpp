// The graph traversals. Every walk is depth-first and takes the children of a node from the
// highest id down, the order in which a last-in-first-out stack onto which they were pushed in
// ascending id gives them back; the order of every result follows from that.
//
// The walks follow the node numbers that the links remember and mark visits by number. The
// descendant walks keep a stack of the nodes still to expand. The whole-graph walks (dependency
// order, loops, roots, different paths) keep the path from their start instead, each node on it
// with the links it has left: a node's links are taken one by one as their turn comes, which
// gives the same states, orders and answers as pushing them all when the node is expanded (a
// node on the path when its parent is expanded stays on it until the parent is done). The path
// never holds a node twice, so the room that AddNode reserves for it is enough, and these walks
// cannot run out of memory.
#include <cstdint>
#include <vector>

#include "containers/pgraph.h"

namespace korvelan {

namespace {

// The states of the three-state walks.
constexpr uint8_t kWhite = 0;  // not yet met
constexpr uint8_t kGray = 1;   // on the path: its descendants are being walked
constexpr uint8_t kBlack = 2;  // finished

}  // namespace

// Depth-first walk from node `start`: each node is expanded at its first pop only, when
// `visit(number, node)` runs and its children are pushed. Children that are not nodes are passed
// over, and so are children already visited, which would only be popped and dropped.
template <class Visit>
void PGraph::WalkDescendants(uint32_t start, Visit&& visit) const {
  const uint32_t mark = NewVisits(1);
  uint32_t* const visited = visitMarks_.data();
  std::vector<uint32_t> stack{start};
  while (!stack.empty()) {
    const uint32_t x = stack.back();
    stack.pop_back();
    if (visited[x] == mark) continue;
    visited[x] = mark;
    const Node& node = pool_.At(x);
    visit(x, node);
    for (const graph::Link& link : node.links) {
      const uint32_t child = ChildNumber(link);
      if (child != graph::kNoIndex && visited[child] != mark) stack.push_back(child);
    }
  }
}

bool PGraph::AllChildNodes(const int64_t& id, VoidVec& out, bool includeSelf,
                           bool directOnly) const {
  out.clear();
  const uint32_t start = index_.Find(id);
  if (start == graph::kNoIndex) return false;
  const Node& self = pool_.At(start);
  if (directOnly) {
    if (includeSelf) out.push_back(self.data);
    for (const graph::Link& link : self.links) {
      const uint32_t child = ChildNumber(link);
      if (child != graph::kNoIndex) out.push_back(pool_.At(child).data);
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
  if (start == graph::kNoIndex) return false;
  WalkDescendants(start, [&](uint32_t x, const Node& node) {
    if (includeSelf || x != start) out.push_back(node.id);
  });
  return true;
}

bool PGraph::AllChildLinks(const int64_t& id, VoidVec& out, bool directOnly) const {
  out.clear();
  const uint32_t start = index_.Find(id);
  if (start == graph::kNoIndex) return false;
  auto emitLinks = [&out](const Node& node) {
    for (const graph::Link& link : node.links) out.push_back(link.data);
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
    for (const auto& link : entry.second->links) out.push_back(link.data);
  }
}

// The three-state walk from `start`, which is white: a node is gray (mark `gray`) while it is on
// the path and black (mark `gray + 1`) once finished; any other mark is white. For each link of
// the node at the end of the path to a node c, `onLink(c, state)` says whether to pass it, enter
// c (only when white: c becomes gray and joins the path) or stop the walk. `onFinish(x)` runs
// when x turns black.
template <class OnLink, class OnFinish>
bool PGraph::WalkPaths(uint32_t start, uint32_t gray, OnLink&& onLink, OnFinish&& onFinish) const {
  const uint32_t black = gray + 1;
  uint32_t* const marks = visitMarks_.data();
  auto enter = [&](uint32_t x) {
    marks[x] = gray;
    path_.push_back(PathStep{x, static_cast<uint32_t>(pool_.At(x).links.Size())});
  };
  enter(start);
  while (!path_.empty()) {
    PathStep& step = path_.back();
    if (step.linksLeft == 0) {
      marks[step.node] = black;
      const uint32_t finished = step.node;
      path_.pop_back();
      onFinish(finished);
      continue;
    }
    const graph::Link& link = pool_.At(step.node).links.begin()[--step.linksLeft];
    const uint32_t child = ChildNumber(link);
    if (child == graph::kNoIndex) continue;
    const uint8_t state = marks[child] == gray ? kGray : marks[child] == black ? kBlack : kWhite;
    switch (onLink(child, state)) {
      case Step::kPass:
        break;
      case Step::kEnter:
        enter(child);
        break;
      case Step::kStop:
        path_.clear();
        return false;
    }
  }
  return true;
}

bool PGraph::DependencyOrder(NumVec* out) const noexcept {
  bool loop = false;
  const uint32_t gray = NewVisits(2);
  for (const auto& [id, node] : nodes_.Entries()) {
    const uint32_t mark = visitMarks_[node->number];
    if (mark == gray || mark == gray + 1) continue;  // black: reached from an earlier start
    WalkPaths(
        node->number, gray,
        [&loop](uint32_t, uint8_t state) {
          // A gray child closes a loop; a black one is done.
          if (state == kGray) loop = true;
          return state == kWhite ? Step::kEnter : Step::kPass;
        },
        [this, out](uint32_t x) {
          // The caller reserved room for every primary id.
          const Node& finished = pool_.At(x);
          if (out != nullptr && finished.primary) out->push_back(finished.id);
        });
  }
  return loop;
}

void PGraph::AllNodesPrimaryDepSorted(NumVec& out, bool& hasLoop) const {
  out.clear();
  hasLoop = false;
  size_t primaries = 0;
  for (const auto& entry : nodes_.Entries()) primaries += entry.second->primary ? 1 : 0;
  out.reserve(primaries);
  hasLoop = DependencyOrder(&out);
}

bool PGraph::HaveLoops() const noexcept { return DependencyOrder(nullptr); }

void PGraph::MarkRoots() noexcept {
  for (const auto& entry : nodes_.Entries()) entry.second->root = true;
  const uint32_t gray = NewVisits(2);
  for (const auto& [id, node] : nodes_.Entries()) {
    const uint32_t mark = visitMarks_[node->number];
    if (mark == gray || mark == gray + 1) continue;
    WalkPaths(
        node->number, gray,
        [this](uint32_t child, uint8_t state) {
          // A link closing a loop takes no root flag; any other link takes its child's.
          if (state == kGray) return Step::kPass;
          pool_.At(child).root = false;
          return state == kWhite ? Step::kEnter : Step::kPass;
        },
        [](uint32_t) {});
  }
}

bool PGraph::HasDifferentPathsOrLoops() noexcept {
  MarkRoots();
  for (const auto& entry : nodes_.Entries()) {
    if (!entry.second->root) continue;
    // Fresh states for every root: a node reached once from each of two roots does not count.
    const bool done = WalkPaths(
        entry.second->number, NewVisits(2),
        [](uint32_t, uint8_t state) {
          // A link closing a loop, or a second way to a node, decides the answer.
          return state == kWhite ? Step::kEnter : Step::kStop;
        },
        [](uint32_t) {});
    if (!done) return true;
  }
  return false;
}

}  // namespace korvelan
