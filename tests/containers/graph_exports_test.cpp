// The QKGraph exports: the worked examples through the C interface, list results as vectors
// that the caller owns, and release callbacks on Clear and Delete.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/failing_new.h"
#include "wrapqk.h"

namespace {

using korvelan::testing::gCountdown;
using korvelan::testing::gTripped;
using korvelan::testing::gWentWithout;
using Ids = std::vector<int64_t>;
using Datas = std::vector<void*>;

// The bytes are not read; what counts is the address. The release callbacks subtract kTags from a
// pointer to get its number back, so numbers that differ by a multiple of 1000 look the same:
// Tag(-3) is Tag(997).
char kTags[1000];
// Tag(i) for any i: folded into the array.
void* Tag(int64_t i) { return &kTags[(i % 1000 + 1000) % 1000]; }

// Reads a vector result through its family's exports and frees it.
template <class T>
std::vector<T> Take(void* vec, uint64_t (*size)(void*), T (*at)(void*, uint64_t),
                    void (*free)(void*)) {
  // ASSERT_NE cannot be used in a function that returns a value, because its failure path is a
  // plain return.
  EXPECT_NE(vec, nullptr);
  std::vector<T> out;
  for (uint64_t i = 0; i < size(vec); ++i) out.push_back(at(vec, i));
  free(vec);
  return out;
}
// T follows from the return type of the DataAt export: int64_t here, void* in TakeVoids.
Ids TakeNums(void* vec) { return Take(vec, QKNumVecSize, QKNumVecDataAt, QKNumVecDelete); }
Datas TakeVoids(void* vec) { return Take(vec, QKVoidVecSize, QKVoidVecDataAt, QKVoidVecDelete); }

// One log for both callbacks, so that the order of node releases relative to link releases can be
// checked. It is global because a callback receives nothing but the data pointer.
std::vector<std::string> released;
void ReleaseNode(void* p) {
  released.push_back("n" + std::to_string(static_cast<char*>(p) - kTags));
}
// Link 1->3 carries Tag(13), so its release is logged as l13.
void ReleaseLink(void* p) {
  released.push_back("l" + std::to_string(static_cast<char*>(p) - kTags));
}

class GraphExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous test's TearDown deletes its graph through the same callbacks and may have left
    // entries here.
    released.clear();
    g = QKGraphCreate(ReleaseNode, ReleaseLink);
    ASSERT_NE(g, nullptr);
  }
  // Also runs with g null, after the test that deletes the graph itself.
  void TearDown() override { QKGraphDelete(g); }
  // Node data Tag(id), link data Tag(from * 10 + to).
  void Node(int64_t id, bool primary = false) {
    ASSERT_EQ(QKGraphAddNode(g, id, primary ? 1 : 0, Tag(id)), 1);
  }
  void Link(int64_t from, int64_t to) {
    ASSERT_EQ(QKGraphAddLink(g, from, to, Tag(from * 10 + to)), 1);
  }
  void* g = nullptr;
};

TEST_F(GraphExports, DependencyOrderWorkedExample) {
  for (int64_t id : {1, 2, 4, 5}) Node(id, true);
  Node(3);
  Link(1, 3);
  Link(1, 4);
  Link(3, 5);
  Link(2, 4);
  // Neither 0 nor 1, so the check for 0 passes only if the call writes the flag.
  int32_t hasLoop = 7;
  // The walk from 1 takes the highest child first: 4 is finished, then 5 below 3, then 3 itself,
  // which is not primary and is left out, then 1. The start at 2 finds 4 already finished and adds
  // only 2.
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{4, 5, 1, 2}));
  EXPECT_EQ(hasLoop, 0);
  EXPECT_EQ(QKGraphHaveLoops(g), 0);
  // When the walk reaches 5, node 1 is still in progress, so this link sets the loop flag and is
  // not followed. The order therefore stays the same.
  Link(5, 1);
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{4, 5, 1, 2}));
  EXPECT_EQ(hasLoop, 1);
  EXPECT_EQ(QKGraphHaveLoops(g), 1);
}

TEST_F(GraphExports, OtherWalksWorkedExample) {
  for (int64_t id : {10, 20, 30, 40, 50}) Node(id);
  Link(10, 20);
  Link(10, 30);
  Link(30, 20);
  Link(20, 40);
  Link(40, 10);
  auto L = [](int from, int to) { return Tag(from * 10 + to); };
  // 10 puts 20 and 30 on the stack, 30 comes off first and leads to 20, and 20 leads to 40. The
  // link 40->10 and the older entry for 20 meet nodes already visited.
  EXPECT_EQ(TakeNums(QKGraphAllChildren(g, 10, 1)), (Ids{10, 30, 20, 40}));
  EXPECT_EQ(TakeNums(QKGraphAllChildren(g, 10, 0)), (Ids{30, 20, 40}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildNodes(g, 10, 1, 0)),
            (Datas{Tag(10), Tag(30), Tag(20), Tag(40)}));
  // With the last argument 1 the direct children come in ascending order, unlike the full walk,
  // which takes 30 before 20.
  EXPECT_EQ(TakeVoids(QKGraphAllChildNodes(g, 10, 1, 1)), (Datas{Tag(10), Tag(20), Tag(30)}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildLinks(g, 10, 0)),
            (Datas{L(10, 20), L(10, 30), L(30, 20), L(20, 40), L(40, 10)}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildLinks(g, 10, 1)), (Datas{L(10, 20), L(10, 30)}));
  EXPECT_EQ(TakeNums(QKGraphAllNodes(g)), (Ids{10, 20, 30, 40, 50}));
  // Sorted by source and then by target id, so 20->40 precedes 30->20, whereas the walk from 10
  // visits 30 first.
  EXPECT_EQ(TakeVoids(QKGraphAllLinksData(g)),
            (Datas{L(10, 20), L(10, 30), L(20, 40), L(30, 20), L(40, 10)}));
  EXPECT_EQ(QKGraphHasDifferentPathsOrLoops(g), 1);
  int32_t hasLoop = 0;
  // No node is primary, so the list is empty, yet the loop is still reported.
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{}));
  EXPECT_EQ(hasLoop, 1);
  EXPECT_EQ(QKGraphHaveLoops(g), 1);
}

// TakeNums and TakeVoids also check for null, so an unknown start has to give a vector without
// elements and not a null result.
TEST_F(GraphExports, ListsFromAStartThatIsNotANodeAreEmptyVectors) {
  Node(1);
  EXPECT_EQ(TakeNums(QKGraphAllChildren(g, 2, 1)), (Ids{}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildNodes(g, 2, 1, 0)), (Datas{}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildNodes(g, 2, 1, 1)), (Datas{}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildLinks(g, 2, 0)), (Datas{}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildLinks(g, 2, 1)), (Datas{}));
}

TEST_F(GraphExports, SingleNode) {
  Node(8, true);
  EXPECT_EQ(TakeNums(QKGraphAllChildren(g, 8, 1)), (Ids{8}));
  EXPECT_EQ(TakeNums(QKGraphAllChildren(g, 8, 0)), (Ids{}));
  int32_t hasLoop = 1;
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{8}));
  EXPECT_EQ(hasLoop, 0);
  QKGraphSetPrimary(g, 8, 0);
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{}));
  EXPECT_EQ(QKGraphHasDifferentPathsOrLoops(g), 0);
}

TEST_F(GraphExports, EmptyGraph) {
  int32_t hasLoop = 1;
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{}));
  EXPECT_EQ(hasLoop, 0);
  EXPECT_EQ(TakeNums(QKGraphAllNodes(g)), (Ids{}));
  EXPECT_EQ(TakeVoids(QKGraphAllLinksData(g)), (Datas{}));
  EXPECT_EQ(QKGraphHaveLoops(g), 0);
  EXPECT_EQ(QKGraphHasDifferentPathsOrLoops(g), 0);
}

TEST_F(GraphExports, NodeAndLinkLookups) {
  Node(-3, true);
  Node(0);
  // Adding an existing id is refused as a whole: neither the new data nor the primary flag
  // replaces what is stored.
  EXPECT_EQ(QKGraphAddNode(g, 0, 1, Tag(99)), 0);
  EXPECT_EQ(QKGraphNodeData(g, 0), Tag(0));
  EXPECT_EQ(QKGraphIsPrimary(g, 0), 0);
  EXPECT_EQ(QKGraphIsPrimary(g, -3), 1);
  EXPECT_EQ(QKGraphNodeExists(g, -3), 1);
  EXPECT_EQ(QKGraphNodeExists(g, 5), 0);
  EXPECT_EQ(QKGraphNodeData(g, 5), nullptr);
  EXPECT_EQ(QKGraphIsPrimary(g, 5), 0);
  // Setting the flag of an unknown id is ignored and does not create the node.
  QKGraphSetPrimary(g, 5, 1);
  EXPECT_EQ(QKGraphNodeExists(g, 5), 0);
  QKGraphSetPrimary(g, 0, 7);
  EXPECT_EQ(QKGraphIsPrimary(g, 0), 1);

  EXPECT_EQ(QKGraphAddLink(g, 0, 0, Tag(1)), 0);
  EXPECT_EQ(QKGraphAddLink(g, -3, 0, Tag(1)), 1);
  EXPECT_EQ(QKGraphAddLink(g, -3, 0, Tag(2)), 0);
  EXPECT_EQ(QKGraphLinkData(g, -3, 0), Tag(1));
  EXPECT_EQ(QKGraphLinkExists(g, 0, -3), 0);
  // The source of a link must be a node. The target need not be, as the link 0->6 below shows, and
  // that link does not make 6 a node.
  EXPECT_EQ(QKGraphAddLink(g, 6, 0, Tag(3)), 0);
  EXPECT_EQ(QKGraphLinkExists(g, 6, 0), 0);
  EXPECT_EQ(QKGraphLinkData(g, 6, 0), nullptr);
  EXPECT_EQ(QKGraphAddLink(g, 0, 6, Tag(4)), 1);
  EXPECT_EQ(QKGraphLinkExists(g, 0, 6), 1);
  EXPECT_EQ(QKGraphLinkData(g, 0, 6), Tag(4));
  EXPECT_EQ(TakeNums(QKGraphAllNodes(g)), (Ids{-3, 0}));
}

TEST_F(GraphExports, ClearAndDeleteReleaseInOrder) {
  for (int64_t id : {3, 1, 2}) Node(id);
  Link(2, 3);
  Link(1, 3);
  Link(1, 2);
  // Nodes go in ascending id order, each one's links, sorted by target, before its own data. The
  // order of insertion, 3, 1, 2, does not matter.
  const std::vector<std::string> order = {"l12", "l13", "n1", "l23", "n2", "n3"};
  QKGraphClear(g);
  EXPECT_EQ(released, order);
  EXPECT_EQ(TakeNums(QKGraphAllNodes(g)), (Ids{}));
  released.clear();
  QKGraphClear(g);
  EXPECT_TRUE(released.empty());
  for (int64_t id : {3, 1, 2}) Node(id);
  Link(2, 3);
  Link(1, 3);
  Link(1, 2);
  QKGraphDelete(g);
  // Keeps TearDown from deleting the same graph a second time.
  g = nullptr;
  EXPECT_EQ(released, order);
  QKGraphDelete(nullptr);
}

TEST(GraphExportsPlain, NullCallbacks) {
  void* g = QKGraphCreate(nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(QKGraphAddNode(g, 1, 0, nullptr), 1);
  ASSERT_EQ(QKGraphAddLink(g, 1, 2, nullptr), 1);
  QKGraphClear(g);
  EXPECT_EQ(QKGraphNodeExists(g, 1), 0);
  QKGraphDelete(g);
}

// A graph for the allocation-failure sweep: nodes 0..count-1, each linked to the next, the last
// back to 0 when `looped`.
struct SweepGraph {
  explicit SweepGraph(int64_t count, bool looped) {
    for (int64_t id = 0; id < count; ++id) QKGraphAddNode(g, id, 1, Tag(id));
    for (int64_t id = 0; id + 1 < count; ++id) QKGraphAddLink(g, id, id + 1, Tag(id));
    // A single node would have to link to itself, which AddLink refuses.
    if (looped && count > 1) QKGraphAddLink(g, count - 1, 0, Tag(count));
    // Links that come unsorted, to be sorted at the next ordered read: from node 1 to ids
    // 1000..1039, added downwards.
    if (count > 1) {
      for (int64_t to = 1039; to >= 1000; --to) QKGraphAddLink(g, 1, to, Tag(to));
    }
  }
  ~SweepGraph() { QKGraphDelete(g); }
  // The member initializer runs before the constructor body, so g exists when the nodes are added.
  void* g = QKGraphCreate(nullptr, nullptr);
};

// The number of nodes in the graph, read without allocating.
int64_t NodeCount(void* g) {
  int64_t count = 0;
  // The range covers the sweep ids, at most 0 to 199, and the id 200 that addNode uses. The link
  // targets from 1000 up are not nodes and lie outside it.
  for (int64_t id = -1; id < 300; ++id) count += QKGraphNodeExists(g, id);
  return count;
}

int64_t IsList(void* vec, void (*free)(void*)) {
  if (vec == nullptr) return 0;
  free(vec);
  return 1;
}

// The calls and checks are plain function pointers, so the lambdas in the table cannot capture
// anything.
struct GraphOomCase {
  const char* name;
  int64_t nodes;  // of the SweepGraph the call runs on
  bool looped;
  int64_t (*call)(void* g);               // the export's result, a list as 0 (null) or 1
  int64_t whenFailing;                    // the result when an allocation inside the call fails
  void (*check)(void* g, int64_t nodes);  // the graph after the failed call
};

void Unchanged(void* g, int64_t nodes) { EXPECT_EQ(NodeCount(g), nodes); }

// Every allocation inside each export fails in turn. The exports that hand out a list give null;
// AddNode and AddLink give 0 and leave the graph as it was; the loop tests, whose 0 would read as
// "no loop", allocate nothing and still answer.
TEST(GraphExportsOom, AllocationFailureGivesTheFailureResultOrTheAnswer) {
  auto addNode = [](void* g) -> int64_t { return QKGraphAddNode(g, 200, 0, Tag(200)); };
  const GraphOomCase cases[] = {
      {"QKGraphCreate", 0, false,
       [](void*) -> int64_t {
         void* h = QKGraphCreate(nullptr, nullptr);
         QKGraphDelete(h);
         return h != nullptr;
       },
       0, Unchanged},
      {"QKGraphAddNode, first node", 0, false, addNode, 0, Unchanged},
      {"QKGraphAddNode, 17th node", 16, false, addNode, 0, Unchanged},
      {"QKGraphAddNode, 33rd node", 32, false, addNode, 0, Unchanged},
      {"QKGraphAddNode after Clear", 5, false,
       [](void* g) -> int64_t {
         // Clear has already emptied the graph when the add fails, so this case expects 0 nodes
         // afterwards and not the 5 it started with.
         QKGraphClear(g);
         return QKGraphAddNode(g, 200, 0, Tag(200));
       },
       0, [](void* g, int64_t) { EXPECT_EQ(NodeCount(g), 0); }},
      {"QKGraphAddLink", 40, false,
       [](void* g) -> int64_t {
         // Forty links from one node, so that allocations made while its links grow can fail too,
         // not just those for the first link.
         for (int64_t to = 100; to < 140; ++to)
           if (QKGraphAddLink(g, 0, to, Tag(to)) == 0) return 0;
         return 1;
       },
       0, Unchanged},
      {"QKGraphAllChildNodes", 40, true,
       [](void* g) { return IsList(QKGraphAllChildNodes(g, 0, 1, 0), QKVoidVecDelete); }, 0,
       Unchanged},
      {"QKGraphAllChildren", 40, true,
       [](void* g) { return IsList(QKGraphAllChildren(g, 0, 1), QKNumVecDelete); }, 0, Unchanged},
      {"QKGraphAllChildLinks", 40, true,
       [](void* g) { return IsList(QKGraphAllChildLinks(g, 0, 0), QKVoidVecDelete); }, 0,
       Unchanged},
      {"QKGraphAllNodes", 40, true,
       [](void* g) { return IsList(QKGraphAllNodes(g), QKNumVecDelete); }, 0, Unchanged},
      {"QKGraphAllLinksData", 40, true,
       [](void* g) { return IsList(QKGraphAllLinksData(g), QKVoidVecDelete); }, 0, Unchanged},
      {"QKGraphAllNodesPrimaryDepSorted", 40, true,
       [](void* g) {
         int32_t hasLoop = 0;
         return IsList(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop), QKNumVecDelete);
       },
       0, Unchanged},
      {"QKGraphHaveLoops", 200, true, [](void* g) -> int64_t { return QKGraphHaveLoops(g); }, 1,
       Unchanged},
      {"QKGraphHasDifferentPathsOrLoops", 200, true,
       [](void* g) -> int64_t { return QKGraphHasDifferentPathsOrLoops(g); }, 1, Unchanged},
  };
  for (const GraphOomCase& c : cases) {
    SCOPED_TRACE(c.name);
    // n is the number of allocations that succeed before one fails. A call that makes three is run
    // with n = 0, 1 and 2, each hitting another allocation, and ends the sweep at n = 3.
    for (long n = 0; n < 1000; ++n) {
      // Built anew for each n, while the countdown is still off, so the failure falls inside the
      // call and an earlier round leaves no trace.
      SweepGraph graph(c.nodes, c.looped);
      gCountdown = n;
      gTripped = gWentWithout = false;
      const int64_t result = c.call(graph.g);
      // Switched off before the checks and the destructor, whose own allocations must not fail.
      gCountdown = -1;
      if (!gTripped && !gWentWithout) {  // the n-th allocation was never reached
        EXPECT_EQ(result, 1) << "success after " << n << " allocations";
        break;
      }
      // A nothrow allocation that failed is one the call does without: it still succeeds.
      EXPECT_EQ(result, gTripped ? c.whenFailing : 1) << "allocation " << n;
      c.check(graph.g, c.nodes);
    }
  }
}

}  // namespace
