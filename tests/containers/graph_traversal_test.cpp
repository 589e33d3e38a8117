// The graph traversals: exact result orders, loops, roots, different paths, links to ids that
// are not nodes, empty graphs, and graphs of a million nodes walked on a small stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "containers/pgraph.h"

namespace korvelan {
namespace {

using Ids = std::vector<int64_t>;
using Datas = std::vector<void*>;

// Distinct addresses that stand for caller data, by number (folded into the array).
char kTags[1000];
// Adding 1000 before the second remainder keeps the index from going negative: for -3 the first
// gives -3, the sum is 997.
void* Tag(int64_t i) { return &kTags[(i % 1000 + 1000) % 1000]; }
// A unique pointer value that is never dereferenced (the graph never reads through its data).
void* Opaque(int64_t a, int64_t b) {
  // The pair stays unique while b + 1000 lies between 0 and 9999. Tag(from * 10 + to) would not do
  // for the random graphs: 1->12 and 2->2 both give 22.
  return reinterpret_cast<void*>(static_cast<uintptr_t>((a + 1000) * 10000 + (b + 1000)));
}

struct Link {
  int64_t from, to;
};

// Adds the nodes (primary when listed in `primary`) and the links; node data is Tag(id), link
// data Tag(from * 10 + to) (as "La-b" stands for the link a -> b).
void Build(PGraph& g, const Ids& nodes, const std::vector<Link>& links, const Ids& primary = {}) {
  // Nodes go in before links because AddLink refuses a source that is not a node. A later call
  // with an empty node list adds more links to the same graph.
  for (int64_t id : nodes) {
    bool isPrimary = std::find(primary.begin(), primary.end(), id) != primary.end();
    ASSERT_TRUE(g.AddNode(id, isPrimary, Tag(id)));
  }
  for (const Link& l : links) ASSERT_TRUE(g.AddLink(l.from, l.to, Tag(l.from * 10 + l.to)));
}

Ids DepSorted(const PGraph& g, bool* loop = nullptr) {
  // The leftover 99 and the preset flag show up in the result if the call does not clear the list
  // or write the flag.
  NumVec out{99};
  bool hasLoop = true;
  g.AllNodesPrimaryDepSorted(out, hasLoop);
  if (loop != nullptr) *loop = hasLoop;
  return out;
}

// Takes the graph as non-const because MarkRoots rewrites the root flags stored in the nodes.
Ids Roots(PGraph& g) {
  g.MarkRoots();
  Ids roots;
  for (const auto& entry : g.Nodes().Entries())
    if (entry.second->root) roots.push_back(entry.first);
  return roots;
}

Ids Children(const PGraph& g, int64_t id, bool includeSelf) {
  NumVec out{99};
  g.AllChildren(id, out, includeSelf);
  return out;
}

// With directOnly the list holds just the start, if asked for, and its own children in ascending
// order; otherwise it follows the walk of AllChildren.
Datas ChildNodes(const PGraph& g, int64_t id, bool includeSelf, bool directOnly) {
  VoidVec out{nullptr};
  g.AllChildNodes(id, out, includeSelf, directOnly);
  return out;
}

Datas ChildLinks(const PGraph& g, int64_t id, bool directOnly) {
  VoidVec out{nullptr};
  g.AllChildLinks(id, out, directOnly);
  return out;
}

Datas Tags(std::initializer_list<int> numbers) {
  Datas out;
  for (int n : numbers) out.push_back(Tag(n));
  return out;
}

TEST(GraphDependencyOrder, WorkedExample) {
  // Nodes 1, 2, 4, 5 primary, 3 not; links 1->3, 1->4, 3->5, 2->4.
  struct Case {
    const char* name;
    std::vector<Link> extra;
    bool loop;
  } cases[] = {{"acyclic", {}, false}, {"with 5->1 closing a loop", {{5, 1}}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PGraph g(nullptr, nullptr);
    Build(g, {1, 2, 3, 4, 5}, {{1, 3}, {1, 4}, {3, 5}, {2, 4}}, {1, 2, 4, 5});
    // Adds only the extra links; the nodes are there from the call above.
    Build(g, {}, c.extra);
    // Starts as the opposite of the expected value, so the check passes only if DepSorted has set
    // it.
    bool loop = !c.loop;
    EXPECT_EQ(DepSorted(g, &loop), (Ids{4, 5, 1, 2}));
    EXPECT_EQ(loop, c.loop);
    EXPECT_EQ(g.HaveLoops(), c.loop);
  }
}

// Each start runs in ascending id order and lists a node after its children. With 2->3 and 3->2,
// the start at 1 gives 1, then 2 leads to 3, whose link back to 2 closes the loop, so 3 is
// finished before 2: 1, 3, 2.
TEST(GraphDependencyOrder, EdgeCases) {
  struct Case {
    const char* name;
    Ids nodes;
    std::vector<Link> links;
    // Ids missing here are walked like the others but left out of the order. In 3->2->1 with 2
    // plain, 1 still comes before 3.
    Ids primary;
    Ids order;
    bool loop;
  } cases[] = {
      {"empty graph", {}, {}, {}, {}, false},
      {"single primary node", {7}, {}, {7}, {7}, false},
      {"single plain node", {7}, {}, {}, {}, false},
      {"diamond", {1, 2, 3, 4}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}, {1, 4}, {4, 1}, false},
      {"link from a higher id", {1, 3}, {{3, 1}}, {1, 3}, {1, 3}, false},
      {"order carried through plain nodes", {1, 2, 3}, {{3, 2}, {2, 1}}, {1, 3}, {1, 3}, false},
      {"unrelated nodes in ascending starts", {5, -2, 9}, {}, {5, -2, 9}, {-2, 5, 9}, false},
      {"children taken highest first", {1, 2, 3}, {{1, 2}, {1, 3}}, {1, 2, 3}, {3, 2, 1}, false},
      {"loop of three", {1, 2, 3}, {{1, 2}, {2, 3}, {3, 1}}, {1, 2, 3}, {3, 2, 1}, true},
      {"loop not reached from the first start",
       {1, 2, 3},
       {{2, 3}, {3, 2}},
       {1, 2, 3},
       {1, 3, 2},
       true},
      {"worked example of the other walks",
       {10, 20, 30, 40, 50},
       {{10, 20}, {10, 30}, {30, 20}, {20, 40}, {40, 10}},
       {},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PGraph g(nullptr, nullptr);
    Build(g, c.nodes, c.links, c.primary);
    bool loop = !c.loop;
    EXPECT_EQ(DepSorted(g, &loop), c.order);
    EXPECT_EQ(loop, c.loop);
    EXPECT_EQ(g.HaveLoops(), c.loop);
  }
}

TEST(GraphDependencyOrder, FollowsPrimaryFlagChanges) {
  PGraph g(nullptr, nullptr);
  Build(g, {1, 2}, {{1, 2}}, {1});
  EXPECT_EQ(DepSorted(g), (Ids{1}));
  // The links stay as they are; node 2 now appears, ahead of 1 because it is the child.
  g.SetPrimary(2, true);
  EXPECT_EQ(DepSorted(g), (Ids{2, 1}));
}

// Nodes 10..50 with data D10..D50 (tags 10..50); links 10->20, 10->30, 30->20, 20->40, 40->10
// with data La-b (tag a * 10 + b, folded below 1000).
class GraphWorkedWalks : public ::testing::Test {
 protected:
  void SetUp() override {
    Build(g, {10, 20, 30, 40, 50}, {{10, 20}, {10, 30}, {30, 20}, {20, 40}, {40, 10}});
  }
  // Must use the same formula as Build: the link 40->10 has Tag(410).
  static void* L(int from, int to) { return Tag(from * 10 + to); }
  // Braces, since a default member initializer cannot be written with parentheses.
  PGraph g{nullptr, nullptr};
};

TEST_F(GraphWorkedWalks, AllChildren) {
  EXPECT_EQ(Children(g, 10, true), (Ids{10, 30, 20, 40}));
  EXPECT_EQ(Children(g, 10, false), (Ids{30, 20, 40}));
  // From inside the loop the walk goes 40, 10, then 30 before 20, and stops where 20 leads back to
  // 40.
  EXPECT_EQ(Children(g, 40, true), (Ids{40, 10, 30, 20}));
  EXPECT_EQ(Children(g, 50, true), (Ids{50}));
  EXPECT_EQ(Children(g, 50, false), (Ids{}));
}

TEST_F(GraphWorkedWalks, AllChildNodes) {
  EXPECT_EQ(ChildNodes(g, 10, true, false), Tags({10, 30, 20, 40}));
  EXPECT_EQ(ChildNodes(g, 10, false, false), Tags({30, 20, 40}));
  EXPECT_EQ(ChildNodes(g, 10, true, true), Tags({10, 20, 30}));
  EXPECT_EQ(ChildNodes(g, 10, false, true), Tags({20, 30}));
}

TEST_F(GraphWorkedWalks, AllChildLinks) {
  // Links are grouped by source in the order the walk visits the nodes, ascending by target within
  // a group. Links to nodes already visited, such as 40->10, are listed as well.
  EXPECT_EQ(ChildLinks(g, 10, false),
            (Datas{L(10, 20), L(10, 30), L(30, 20), L(20, 40), L(40, 10)}));
  EXPECT_EQ(ChildLinks(g, 10, true), (Datas{L(10, 20), L(10, 30)}));
  EXPECT_EQ(ChildLinks(g, 50, false), (Datas{}));
}

TEST_F(GraphWorkedWalks, WholeGraphLists) {
  NumVec ids{1};
  g.AllNodes(ids);
  EXPECT_EQ(ids, (Ids{10, 20, 30, 40, 50}));
  VoidVec links{nullptr};
  g.AllLinksData(links);
  EXPECT_EQ(links, (Datas{L(10, 20), L(10, 30), L(20, 40), L(30, 20), L(40, 10)}));
}

TEST_F(GraphWorkedWalks, RootsAndDifferentPaths) {
  // 10 is the first start and reaches 20, 30 and 40. The link 40->10 meets 10 while it is in
  // progress and is not followed, so 10 remains a root; 50 has no links at all.
  EXPECT_EQ(Roots(g), (Ids{10, 50}));
  EXPECT_TRUE(g.HasDifferentPathsOrLoops());
  bool loop = false;
  EXPECT_EQ(DepSorted(g, &loop), (Ids{}));
  EXPECT_TRUE(loop);
  EXPECT_TRUE(g.HaveLoops());
}

TEST(GraphDescendants, StartThatIsNotANodeGivesFalseAndAnEmptyList) {
  PGraph g(nullptr, nullptr);
  Build(g, {1}, {});
  NumVec ids{5};
  VoidVec datas{Tag(1)};
  EXPECT_FALSE(g.AllChildren(2, ids, true));
  EXPECT_TRUE(ids.empty());
  for (bool directOnly : {false, true}) {
    // Refilled before each call, so that an empty list proves this call cleared it.
    datas = {Tag(1)};
    EXPECT_FALSE(g.AllChildNodes(2, datas, true, directOnly));
    EXPECT_TRUE(datas.empty());
    datas = {Tag(1)};
    EXPECT_FALSE(g.AllChildLinks(2, datas, directOnly));
    EXPECT_TRUE(datas.empty());
  }
  EXPECT_TRUE(g.AllChildren(1, ids, true));
}

TEST(GraphDescendants, NodeReachedAlongTwoPathsComesOnce) {
  PGraph g(nullptr, nullptr);
  Build(g, {1, 2, 3, 4}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}});
  // 3 is taken before 2 and brings 4 with it, so 4 comes ahead of 2 although both paths have the
  // same length.
  EXPECT_EQ(Children(g, 1, true), (Ids{1, 3, 4, 2}));
  // Every link of every reached node, also the second link into 4.
  EXPECT_EQ(ChildLinks(g, 1, false), (Datas{Tag(12), Tag(13), Tag(34), Tag(24)}));
}

TEST(GraphDescendants, LoopThroughTheStartEmitsItOnceFirst) {
  PGraph g(nullptr, nullptr);
  Build(g, {1, 2, 3}, {{1, 2}, {2, 3}, {3, 1}});
  EXPECT_EQ(Children(g, 2, true), (Ids{2, 3, 1}));
  // Leaving out the start removes its one entry at the front; the loop does not bring it back
  // later.
  EXPECT_EQ(Children(g, 2, false), (Ids{3, 1}));
  EXPECT_EQ(ChildLinks(g, 2, false), (Datas{Tag(23), Tag(31), Tag(12)}));
}

// The walks pass over children that are not nodes; the link lists still report those links.
TEST(GraphDescendants, LinksToIdsThatAreNotNodes) {
  PGraph g(nullptr, nullptr);
  // 5 and 7 are targets without a node.
  Build(g, {1, 2}, {{1, 2}, {1, 5}, {2, 7}}, {1, 2});
  EXPECT_EQ(Children(g, 1, true), (Ids{1, 2}));
  EXPECT_EQ(ChildNodes(g, 1, true, false), Tags({1, 2}));
  EXPECT_EQ(ChildNodes(g, 1, true, true), Tags({1, 2}));
  EXPECT_EQ(ChildLinks(g, 1, false), (Datas{Tag(12), Tag(15), Tag(27)}));
  EXPECT_EQ(ChildLinks(g, 1, true), (Datas{Tag(12), Tag(15)}));
  VoidVec all;
  g.AllLinksData(all);
  EXPECT_EQ(all, (Datas{Tag(12), Tag(15), Tag(27)}));
  bool loop = true;
  EXPECT_EQ(DepSorted(g, &loop), (Ids{2, 1}));
  EXPECT_FALSE(loop);
  EXPECT_EQ(Roots(g), (Ids{1}));
  // A link to an id that is not a node counts neither as a path nor as part of a loop.
  EXPECT_FALSE(g.HasDifferentPathsOrLoops());
  // Once the child is added, the walks take it in.
  ASSERT_TRUE(g.AddNode(5, true, Tag(5)));
  EXPECT_EQ(Children(g, 1, true), (Ids{1, 5, 2}));
  EXPECT_EQ(DepSorted(g), (Ids{5, 2, 1}));
}

// A node counts as a root if no other start reaches it. With 3->1, node 1 is walked first and
// looks like a root until the start at 3 reaches it, leaving 3 alone.
TEST(GraphRoots, Cases) {
  struct Case {
    const char* name;
    Ids nodes;
    std::vector<Link> links;
    Ids roots;
    // Paths are compared per root: 1->3 and 2->3 reach 3 from two different roots, which does not
    // count, while 1->3 next to 1->2->3 does.
    bool differentPathsOrLoops;
  } cases[] = {
      {"empty graph", {}, {}, {}, false},
      {"single node", {4}, {}, {4}, false},
      {"diamond", {1, 2, 3, 4}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}, {1}, true},
      {"two roots sharing a child", {1, 2, 3}, {{1, 3}, {2, 3}}, {1, 2}, false},
      {"loop entered from outside", {1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 1}, {4, 2}}, {1, 4}, true},
      {"closed loop and a lone node", {2, 5, 6}, {{6, 5}, {5, 6}}, {2, 5}, true},
      {"link from a higher id", {1, 3}, {{3, 1}}, {3}, false},
      {"chain", {1, 2, 3}, {{1, 2}, {2, 3}}, {1}, false},
      {"two paths of different lengths", {1, 2, 3}, {{1, 2}, {2, 3}, {1, 3}}, {1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PGraph g(nullptr, nullptr);
    Build(g, c.nodes, c.links);
    EXPECT_EQ(Roots(g), c.roots);
    EXPECT_EQ(g.HasDifferentPathsOrLoops(), c.differentPathsOrLoops);
  }
}

TEST(GraphRoots, DifferentPathsTestRewritesTheRootFlags) {
  PGraph g(nullptr, nullptr);
  Build(g, {1, 2}, {{1, 2}});
  EXPECT_TRUE(g.GetNode(2)->root) << "set when the node is added";
  // This call recomputes the root flags as a side effect, which is why node 2 loses its flag
  // without a call to MarkRoots.
  EXPECT_FALSE(g.HasDifferentPathsOrLoops());
  EXPECT_TRUE(g.GetNode(1)->root);
  EXPECT_FALSE(g.GetNode(2)->root);
}

TEST(GraphWholeLists, EmptyGraph) {
  PGraph g(nullptr, nullptr);
  NumVec ids{1};
  g.AllNodes(ids);
  EXPECT_TRUE(ids.empty());
  VoidVec links{nullptr};
  g.AllLinksData(links);
  EXPECT_TRUE(links.empty());
  EXPECT_FALSE(g.HaveLoops());
  EXPECT_FALSE(g.HasDifferentPathsOrLoops());
  g.MarkRoots();
}

// A literal rendering of the walks as they are described (ordered maps for every state, every
// child pushed, the root flag cleared after each pop, states reset per root), against which the
// optimised walks are compared on random graphs.
struct Reference {
  const PGraph& g;

  // Reads the links in the order they are stored, without sorting. The random test adds them by
  // ascending target, which is what makes the orders comparable.
  std::vector<int64_t> ChildIds(int64_t x) const {
    Ids out;
    for (const auto& link : g.GetNode(x)->links)
      if (g.NodeExists(link.childId)) out.push_back(link.childId);
    return out;
  }
  // links may be null when just the ids are wanted. A start that is not a node gives an empty
  // order.
  Ids Descendants(int64_t s, Datas* links) const {
    Ids order, stack{s};
    std::set<int64_t> visited;
    while (!stack.empty()) {
      int64_t x = stack.back();
      stack.pop_back();
      // Duplicates are dropped when popped, not when pushed, so the entry pushed last decides a
      // node's position.
      if (!visited.insert(x).second || !g.NodeExists(x)) continue;
      order.push_back(x);
      for (const auto& link : g.GetNode(x)->links) {
        // Recorded before the target is looked at, so links to visited nodes and to ids that are
        // not nodes are included.
        if (links != nullptr) links->push_back(link.data);
        stack.push_back(link.childId);
      }
    }
    return order;
  }
  Ids DepSorted(bool& loop) const {
    // 0 is not seen yet, 1 is on the path being walked, 2 is finished.
    std::map<int64_t, int> state;
    for (const auto& e : g.Nodes().Entries()) state[e.first] = 0;
    Ids out, stack;
    loop = false;
    for (const auto& [r, unused] : g.Nodes().Entries()) {
      if (state[r] == 2) continue;
      stack.push_back(r);
      while (!stack.empty()) {
        int64_t x = stack.back();
        stack.pop_back();
        if (state[x] == 0) {
          // The node goes back beneath its children, so its second pop comes once they are all
          // finished. That is what puts children before parents in the order.
          stack.push_back(x);
          state[x] = 1;
          for (int64_t c : ChildIds(x)) {
            // A child in state 1 lies on the current path, so the link closes a loop. Pushing it
            // would pop it in state 1 and finish it too early.
            if (state[c] == 1) {
              loop = true;
            } else {
              stack.push_back(c);
            }
          }
        } else if (state[x] == 1) {
          state[x] = 2;
          if (g.IsPrimary(x)) out.push_back(x);
        }
      }
    }
    return out;
  }
  std::map<int64_t, bool> Roots() const {
    std::map<int64_t, int> state;
    std::map<int64_t, bool> root;
    for (const auto& e : g.Nodes().Entries()) state[e.first] = 0, root[e.first] = true;
    Ids stack;
    for (const auto& [r, unused] : g.Nodes().Entries()) {
      if (state[r] == 2) continue;
      stack.push_back(r);
      while (!stack.empty()) {
        int64_t x = stack.back();
        stack.pop_back();
        // Entries left on the stack mean that x was reached from another node. A start is alone on
        // the stack at both of its pops and keeps its flag, unless a later start reaches it.
        if (!stack.empty()) root[x] = false;
        if (state[x] == 0) {
          stack.push_back(x);
          state[x] = 1;
          for (int64_t c : ChildIds(x))
            if (state[c] != 1) stack.push_back(c);
        } else if (state[x] == 1) {
          state[x] = 2;
        }
      }
    }
    return root;
  }
  bool DifferentPaths(const std::map<int64_t, bool>& roots) const {
    bool loop = false;
    for (const auto& [r, isRoot] : roots) {
      if (!isRoot) continue;
      // Fresh states for each root. If they were kept, a child shared by two roots would look like
      // one with two paths.
      std::map<int64_t, int> state;
      for (const auto& e : g.Nodes().Entries()) state[e.first] = 0;
      Ids stack{r};
      while (!stack.empty()) {
        int64_t x = stack.back();
        stack.pop_back();
        // Finished and popped again means a second path from this root. In the diamond 1->2, 1->3,
        // 2->4, 3->4, node 4 is finished below 3 and popped again below 2.
        if (state[x] == 2) return true;
        if (state[x] == 1) {
          state[x] = 2;
          continue;
        }
        stack.push_back(x);
        state[x] = 1;
        for (int64_t c : ChildIds(x)) {
          if (state[c] == 1) {
            loop = true;
          } else {
            stack.push_back(c);
          }
        }
      }
    }
    return loop;
  }
};

TEST(GraphWalks, MatchTheLiteralWalksOnRandomGraphs) {
  // The fixed seed makes the engine give the same numbers in each run, so a failing round can be
  // repeated.
  std::mt19937_64 rng(20261226);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    PGraph g(nullptr, nullptr);
    // span goes from 4 to 33, the link density from 0.02 to 0.32.
    const int span = 4 + round % 30;
    const double density = 0.02 + 0.3 * (round % 7) / 6.0;
    // In each third round links lead only to higher ids, which rules out loops.
    const bool acyclic = round % 3 == 0;
    std::uniform_int_distribution<int64_t> pick(-span, span);
    std::bernoulli_distribution coin(0.5), linked(density), absent(0.1);
    // About one id in ten is left out, so some links lead to gaps between the nodes as well as to
    // ids beyond span.
    for (int64_t id = -span; id <= span; ++id)
      if (!absent(rng)) g.AddNode(id, coin(rng), Opaque(id, 0));
    for (const auto& [from, unused] : g.Nodes().Entries()) {
      // Where to equals from, AddLink refuses the link; its result is not needed here. Adding
      // links does not change the set of nodes being iterated.
      for (int64_t to = -span - 2; to <= span + 2; ++to)
        if ((!acyclic || to > from) && linked(rng)) g.AddLink(from, to, Opaque(from, to));
    }
    ASSERT_EQ(g.CheckInvariants(), "");
    Reference ref{g};
    bool loop = false, refLoop = false;
    EXPECT_EQ(DepSorted(g, &loop), ref.DepSorted(refLoop));
    EXPECT_EQ(loop, refLoop);
    EXPECT_EQ(g.HaveLoops(), refLoop);
    if (acyclic) {
      EXPECT_FALSE(refLoop);
    }
    std::map<int64_t, bool> refRoots = ref.Roots();
    const bool refDifferent = ref.DifferentPaths(refRoots);
    // Has to run before the loop below, because it sets the root flags that are compared there.
    EXPECT_EQ(g.HasDifferentPathsOrLoops(), refDifferent);
    for (const auto& [id, node] : g.Nodes().Entries()) {
      EXPECT_EQ(node->root, refRoots[id]) << id;
      Datas refLinks;
      Ids order = ref.Descendants(id, &refLinks);
      EXPECT_EQ(Children(g, id, true), order);
      EXPECT_EQ(ChildLinks(g, id, false), refLinks);
      Datas datas;
      for (int64_t x : order) datas.push_back(g.NodeData(x));
      EXPECT_EQ(ChildNodes(g, id, true, false), datas);
      // The first entry is the start itself, and there is one because id comes from the graph's
      // own nodes.
      order.erase(order.begin());
      EXPECT_EQ(Children(g, id, false), order);
    }
    EXPECT_EQ(g.CheckInvariants(), "") << "after the walks";
  }
}

// Runs `body` on a thread whose stack (256 KiB) is far too small for a recursive walk of a
// million nodes, so a walk that recursed would crash the test.
void RunOnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB is 262144 bytes, less than one byte for each level of a recursion a million deep.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The thread gets the address of body, which stays valid because this function joins the thread
  // before it returns. The cast is needed for the void* argument, and the lambda restores the
  // const.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Every traversal's result on one large graph, computed on the small stack.
struct LargeResults {
  Ids children, childrenNoSelf, depSorted, allNodes, roots;
  Datas childNodes, directNodes, childLinks, directLinks, allLinks;
  // Preset to true, so the graphs without loops show that the calls write false.
  bool loop = true, haveLoops = true, differentPaths = true;
  size_t released = 0;
};

// Global because the release callback receives no context; WalkLarge resets it for each graph.
size_t releaseCount = 0;
void CountRelease(void*) { ++releaseCount; }

LargeResults WalkLarge(int64_t start, const std::function<void(PGraph&)>& build) {
  LargeResults r;
  releaseCount = 0;
  RunOnSmallStack([&] {
    // The graph lives inside the thread, so building it and releasing its nodes and links must get
    // by on the small stack too.
    PGraph g(CountRelease, CountRelease);
    build(g);
    g.AllChildren(start, r.children, true);
    g.AllChildren(start, r.childrenNoSelf, false);
    g.AllChildNodes(start, r.childNodes, true, false);
    g.AllChildNodes(start, r.directNodes, true, true);
    g.AllChildLinks(start, r.childLinks, false);
    g.AllChildLinks(start, r.directLinks, true);
    g.AllNodes(r.allNodes);
    g.AllLinksData(r.allLinks);
    g.AllNodesPrimaryDepSorted(r.depSorted, r.loop);
    r.haveLoops = g.HaveLoops();
    // Also computes the root flags that the next loop collects.
    r.differentPaths = g.HasDifferentPathsOrLoops();
    for (const auto& entry : g.Nodes().Entries())
      if (entry.second->root) r.roots.push_back(entry.first);
  });
  // Read after the thread has ended, when the graph's destructor has made its release calls.
  r.released = releaseCount;
  return r;
}

constexpr int64_t kMillion = 1000000;

// Both ends are included, and the sign of step gives the direction: Range(3, 1, -1) is 3, 2, 1.
// step must not be zero.
Ids Range(int64_t from, int64_t to, int64_t step) {
  Ids out;
  for (int64_t i = from; step > 0 ? i <= to : i >= to; i += step) out.push_back(i);
  return out;
}

TEST(GraphLargeGraphs, ChainOfAMillionNodes) {
  LargeResults r = WalkLarge(0, [](PGraph& g) {
    for (int64_t i = 0; i < kMillion; ++i) g.AddNode(i, true, nullptr);
    for (int64_t i = 0; i + 1 < kMillion; ++i) g.AddLink(i, i + 1, nullptr);
  });
  EXPECT_EQ(r.children, Range(0, kMillion - 1, 1));
  EXPECT_EQ(r.childrenNoSelf.size(), size_t(kMillion - 1));
  EXPECT_EQ(r.childNodes.size(), size_t(kMillion));
  // The start and its single direct child.
  EXPECT_EQ(r.directNodes.size(), 2u);
  EXPECT_EQ(r.childLinks.size(), size_t(kMillion - 1));
  EXPECT_EQ(r.directLinks.size(), 1u);
  EXPECT_EQ(r.allNodes, Range(0, kMillion - 1, 1));
  EXPECT_EQ(r.allLinks.size(), size_t(kMillion - 1));
  EXPECT_EQ(r.depSorted, Range(kMillion - 1, 0, -1));
  EXPECT_FALSE(r.loop);
  EXPECT_FALSE(r.haveLoops);
  EXPECT_FALSE(r.differentPaths);
  EXPECT_EQ(r.roots, (Ids{0}));
  // 1000000 nodes and 999999 links make 1999999 releases. The callback is thus called for null
  // data too.
  EXPECT_EQ(r.released, size_t(2 * kMillion - 1));
}

TEST(GraphLargeGraphs, ChainClosedIntoALoop) {
  LargeResults r = WalkLarge(0, [](PGraph& g) {
    for (int64_t i = 0; i < kMillion; ++i) g.AddNode(i, true, nullptr);
    // The remainder turns the last target, 1000000, into 0 and closes the chain.
    for (int64_t i = 0; i < kMillion; ++i) g.AddLink(i, (i + 1) % kMillion, nullptr);
  });
  EXPECT_EQ(r.children, Range(0, kMillion - 1, 1));
  EXPECT_EQ(r.childLinks.size(), size_t(kMillion));
  // The same order as for the open chain, since the closing link is noticed but not followed.
  EXPECT_EQ(r.depSorted, Range(kMillion - 1, 0, -1));
  EXPECT_TRUE(r.loop);
  EXPECT_TRUE(r.haveLoops);
  EXPECT_TRUE(r.differentPaths);
  EXPECT_EQ(r.roots, (Ids{0}));
}

TEST(GraphLargeGraphs, NodeWithAMillionChildren) {
  LargeResults r = WalkLarge(0, [](PGraph& g) {
    for (int64_t i = 0; i <= kMillion; ++i) g.AddNode(i, true, nullptr);
    // Added from the highest target down, so the results do not simply repeat the order of
    // insertion.
    for (int64_t i = kMillion; i >= 1; --i) g.AddLink(0, i, nullptr);
  });
  Ids expected = Range(kMillion, 1, -1);
  EXPECT_EQ(r.childrenNoSelf, expected);
  expected.insert(expected.begin(), 0);
  EXPECT_EQ(r.children, expected);
  EXPECT_EQ(r.directNodes.size(), size_t(kMillion + 1));
  EXPECT_EQ(r.childLinks.size(), size_t(kMillion));
  EXPECT_EQ(r.directLinks.size(), size_t(kMillion));
  EXPECT_EQ(r.allLinks.size(), size_t(kMillion));
  Ids order = Range(kMillion, 0, -1);
  EXPECT_EQ(r.depSorted, order);
  EXPECT_FALSE(r.loop);
  EXPECT_FALSE(r.haveLoops);
  EXPECT_FALSE(r.differentPaths);
  EXPECT_EQ(r.roots, (Ids{0}));
}

TEST(GraphLargeGraphs, CompleteBinaryTree) {
  constexpr int64_t kNodes = int64_t{1} << 20;
  LargeResults r = WalkLarge(1, [](PGraph& g) {
    for (int64_t i = 1; i <= kNodes; ++i) g.AddNode(i, true, nullptr);
    for (int64_t i = 1; 2 * i <= kNodes; ++i) {
      g.AddLink(i, 2 * i, nullptr);
      // The node count is even, so the last parent, 524288, has a left child, 1048576, but no
      // right one.
      if (2 * i + 1 <= kNodes) g.AddLink(i, 2 * i + 1, nullptr);
    }
  });
  ASSERT_EQ(r.children.size(), size_t(kNodes));
  // Pre-order, right child first: 1, 3, 7, 15, ... down the right edge.
  EXPECT_EQ(Ids(r.children.begin(), r.children.begin() + 4), (Ids{1, 3, 7, 15}));
  // One link leads into each node except the root.
  EXPECT_EQ(r.childLinks.size(), size_t(kNodes - 1));
  ASSERT_EQ(r.depSorted.size(), size_t(kNodes));
  // Post-order, right child first: the rightmost leaf first, the root last; every node after
  // both of its children.
  std::vector<int64_t> position(kNodes + 1);
  // Turns the order around: position[id] is the index of that id in the result. Ids start at 1, so
  // entry 0 stays unused.
  for (size_t p = 0; p < r.depSorted.size(); ++p) position[r.depSorted[p]] = int64_t(p);
  // The parent of i is i / 2, so node 7, for example, must come before node 3.
  for (int64_t i = 2; i <= kNodes; ++i) ASSERT_LT(position[i], position[i / 2]) << i;
  EXPECT_EQ(r.depSorted.back(), 1);
  EXPECT_FALSE(r.loop);
  EXPECT_FALSE(r.haveLoops);
  EXPECT_FALSE(r.differentPaths);
  EXPECT_EQ(r.roots, (Ids{1}));
}

}  // namespace
}  // namespace korvelan
