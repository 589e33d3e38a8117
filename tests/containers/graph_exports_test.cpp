// The QKGraph exports: the worked examples through the C interface, list results as vectors
// that the caller owns, and release callbacks on Clear and Delete.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wrapqk.h"

namespace {

using Ids = std::vector<int64_t>;
using Datas = std::vector<void*>;

// Only the addresses matter: they serve as recognisable data pointers, and the release callbacks
// turn them back into numbers. Negative ids wrap round, so Tag(-3) is element 997.
char kTags[1000];
// Tag(i) for any i: folded into the array.
void* Tag(int64_t i) { return &kTags[(i % 1000 + 1000) % 1000]; }

// Reads a vector result through its family's exports and frees it.
template <class T>
std::vector<T> Take(void* vec, uint64_t (*size)(void*), T (*at)(void*, uint64_t),
                    void (*free)(void*)) {
  // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that has a result.
  EXPECT_NE(vec, nullptr);
  std::vector<T> out;
  for (uint64_t i = 0; i < size(vec); ++i) out.push_back(at(vec, i));
  // The elements are copied out by now; the vector belongs to the caller and is freed once, here.
  free(vec);
  return out;
}
Ids TakeNums(void* vec) { return Take(vec, QKNumVecSize, QKNumVecDataAt, QKNumVecDelete); }
Datas TakeVoids(void* vec) { return Take(vec, QKVoidVecSize, QKVoidVecDataAt, QKVoidVecDelete); }

// Global because the callbacks receive the data pointer and nothing else. Entries read "n3" for a
// node and "l12" for the link from 1 to 2.
std::vector<std::string> released;
void ReleaseNode(void* p) {
  released.push_back("n" + std::to_string(static_cast<char*>(p) - kTags));
}
void ReleaseLink(void* p) {
  released.push_back("l" + std::to_string(static_cast<char*>(p) - kTags));
}

class GraphExports : public ::testing::Test {
 protected:
  void SetUp() override {
    released.clear();
    g = QKGraphCreate(ReleaseNode, ReleaseLink);
    ASSERT_NE(g, nullptr);
  }
  // Accepts the null that a test leaves in g after deleting the graph itself.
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
  // Starts at a value the export does not give, so the 0 below must have been written by it.
  int32_t hasLoop = 7;
  // Dependencies come before the nodes that link to them. Node 3 is not primary and is left out,
  // but it still carries the order: 1 reaches 5 through 3 and so comes after it.
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{4, 5, 1, 2}));
  EXPECT_EQ(hasLoop, 0);
  EXPECT_EQ(QKGraphHaveLoops(g), 0);
  // Closes the loop 1, 3, 5, 1. The list stays complete and in the same order; the flag alone
  // reports the loop.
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
  // 20 comes after 30 although 10 links to both, because 30 links to 20 as well. The link from 40
  // back to 10 does not list 10 twice.
  EXPECT_EQ(TakeNums(QKGraphAllChildren(g, 10, 1)), (Ids{10, 30, 20, 40}));
  EXPECT_EQ(TakeNums(QKGraphAllChildren(g, 10, 0)), (Ids{30, 20, 40}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildNodes(g, 10, 1, 0)),
            (Datas{Tag(10), Tag(30), Tag(20), Tag(40)}));
  // With the last argument set, the walk stops at direct children: 40 is missing and 20 comes
  // before 30.
  EXPECT_EQ(TakeVoids(QKGraphAllChildNodes(g, 10, 1, 1)), (Datas{Tag(10), Tag(20), Tag(30)}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildLinks(g, 10, 0)),
            (Datas{L(10, 20), L(10, 30), L(30, 20), L(20, 40), L(40, 10)}));
  EXPECT_EQ(TakeVoids(QKGraphAllChildLinks(g, 10, 1)), (Datas{L(10, 20), L(10, 30)}));
  EXPECT_EQ(TakeNums(QKGraphAllNodes(g)), (Ids{10, 20, 30, 40, 50}));
  // Sorted by source and then by target, not by insertion: 20 to 40 was added after 30 to 20 but
  // comes first.
  EXPECT_EQ(TakeVoids(QKGraphAllLinksData(g)),
            (Datas{L(10, 20), L(10, 30), L(20, 40), L(30, 20), L(40, 10)}));
  EXPECT_EQ(QKGraphHasDifferentPathsOrLoops(g), 1);
  int32_t hasLoop = 0;
  // No node is primary, so the list is empty, yet the loop is still reported.
  EXPECT_EQ(TakeNums(QKGraphAllNodesPrimaryDepSorted(g, &hasLoop)), (Ids{}));
  EXPECT_EQ(hasLoop, 1);
  EXPECT_EQ(QKGraphHaveLoops(g), 1);
}

TEST_F(GraphExports, ListsFromAStartThatIsNotANodeAreEmptyVectors) {
  Node(1);
  // The unknown start is not listed even when the start itself is asked for.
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
  // The node stays in the graph and merely drops out of the primary list.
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
  // A second node with the same id is refused; the first one's data and primary flag stay as they
  // were.
  EXPECT_EQ(QKGraphAddNode(g, 0, 1, Tag(99)), 0);
  EXPECT_EQ(QKGraphNodeData(g, 0), Tag(0));
  EXPECT_EQ(QKGraphIsPrimary(g, 0), 0);
  EXPECT_EQ(QKGraphIsPrimary(g, -3), 1);
  EXPECT_EQ(QKGraphNodeExists(g, -3), 1);
  EXPECT_EQ(QKGraphNodeExists(g, 5), 0);
  EXPECT_EQ(QKGraphNodeData(g, 5), nullptr);
  EXPECT_EQ(QKGraphIsPrimary(g, 5), 0);
  // Setting the flag of an unknown id does nothing and does not create the node.
  QKGraphSetPrimary(g, 5, 1);
  EXPECT_EQ(QKGraphNodeExists(g, 5), 0);
  // Any nonzero value counts as set and reads back as 1.
  QKGraphSetPrimary(g, 0, 7);
  EXPECT_EQ(QKGraphIsPrimary(g, 0), 1);

  // A link from a node to itself is refused.
  EXPECT_EQ(QKGraphAddLink(g, 0, 0, Tag(1)), 0);
  EXPECT_EQ(QKGraphAddLink(g, -3, 0, Tag(1)), 1);
  EXPECT_EQ(QKGraphAddLink(g, -3, 0, Tag(2)), 0);
  EXPECT_EQ(QKGraphLinkData(g, -3, 0), Tag(1));
  EXPECT_EQ(QKGraphLinkExists(g, 0, -3), 0);
  // The source of a link must be a node, but the target need not be: the link from 0 to 6 below is
  // accepted, and 6 still does not appear among the nodes.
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
  // Nodes go in ascending id whatever the insertion order, and each node's outgoing links, sorted
  // by target, are released just before it.
  const std::vector<std::string> order = {"l12", "l13", "n1", "l23", "n2", "n3"};
  QKGraphClear(g);
  EXPECT_EQ(released, order);
  EXPECT_EQ(TakeNums(QKGraphAllNodes(g)), (Ids{}));
  released.clear();
  QKGraphClear(g);
  EXPECT_TRUE(released.empty());
  // The graph can be filled again after Clear, and Delete then releases in the same order.
  for (int64_t id : {3, 1, 2}) Node(id);
  Link(2, 3);
  Link(1, 3);
  Link(1, 2);
  QKGraphDelete(g);
  // Keeps TearDown from deleting the graph a second time.
  g = nullptr;
  EXPECT_EQ(released, order);
  QKGraphDelete(nullptr);
}

TEST(GraphExportsPlain, NullCallbacks) {
  void* g = QKGraphCreate(nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(QKGraphAddNode(g, 1, 0, nullptr), 1);
  ASSERT_EQ(QKGraphAddLink(g, 1, 2, nullptr), 1);
  // With null callbacks the nodes and links are dropped without any release call.
  QKGraphClear(g);
  EXPECT_EQ(QKGraphNodeExists(g, 1), 0);
  QKGraphDelete(g);
}

}  // namespace
