// The graph store: nodes, links, lookups and the order in which clearing releases data.
#include "containers/pgraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace korvelan {
namespace {

using Ids = std::vector<int64_t>;

// Tags that stand for caller data: the address of one byte of `kTags`, by number.
char kTags[100];
// The addresses only serve as distinct values to compare. `i` must lie in 0..99, the range of
// kTags.
void* Tag(int i) { return &kTags[i]; }
// Null data becomes -1, which shows up as "n-1" or "l-1" in `released`. Other pointers must point
// into kTags, or the subtraction has no meaning.
int TagOf(void* p) { return p == nullptr ? -1 : static_cast<int>(static_cast<char*>(p) - kTags); }

// What the release callbacks saw, in call order: "n<tag>" for node data, "l<tag>" for link data.
std::vector<std::string> released;
const PGraph* inspected = nullptr;  // when set, the callbacks check the node has left the graph
bool releasedWhileStillInGraph = false;

void ReleaseNode(void* data) {
  released.push_back("n" + std::to_string(TagOf(data)));
  if (inspected != nullptr) {
    for (const auto& entry : inspected->Nodes().Entries())
      if (entry.second->data == data) releasedWhileStillInGraph = true;
  }
}
void ReleaseLink(void* data) { released.push_back("l" + std::to_string(TagOf(data))); }

// The release callbacks receive the data pointer and no context, so they record into globals. The
// fixture resets those before each test.
class PGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    released.clear();
    // The graph a former test pointed to was local to that test and is gone by now.
    inspected = nullptr;
    releasedWhileStillInGraph = false;
  }
  // Nodes 1, 2, 3 with data tags 1, 2, 3; links 1->2 (tag 12), 1->3 (tag 13), 2->3 (tag 23).
  static void AddTriangle(PGraph& g) {
    // The nodes and links go in out of order on purpose, so that the ascending order in
    // kTriangleOrder can come only from the graph. Each node is added before the links that leave
    // it, because AddLink refuses an unknown source.
    ASSERT_TRUE(g.AddNode(3, false, Tag(3)));
    ASSERT_TRUE(g.AddNode(1, false, Tag(1)));
    ASSERT_TRUE(g.AddNode(2, true, Tag(2)));
    ASSERT_TRUE(g.AddLink(2, 3, Tag(23)));
    ASSERT_TRUE(g.AddLink(1, 3, Tag(13)));
    ASSERT_TRUE(g.AddLink(1, 2, Tag(12)));
  }
  // A link is released with the node it leaves, and a node's links go by ascending target. Node 1
  // gives l12, l13, n1, then node 2 gives l23, n2, and node 3 has no links of its own.
  const std::vector<std::string> kTriangleOrder = {"l12", "l13", "n1", "l23", "n2", "n3"};
};

TEST_F(PGraphTest, AddNodeKeepsTheFirstNode) {
  PGraph g(nullptr, nullptr);
  EXPECT_TRUE(g.AddNode(5, true, Tag(1)));
  EXPECT_FALSE(g.AddNode(5, false, Tag(2)));
  EXPECT_TRUE(g.IsPrimary(5));
  EXPECT_EQ(g.NodeData(5), Tag(1));
  ASSERT_NE(g.GetNode(5), nullptr);
  EXPECT_TRUE(g.GetNode(5)->root);
  EXPECT_TRUE(g.GetNode(5)->links.Empty());
}

TEST_F(PGraphTest, ZeroAndNegativeIdsAreOrdinaryAndOrderedBySign) {
  PGraph g(nullptr, nullptr);
  for (int64_t id : Ids{7, 0, -3, INT64_MIN, INT64_MAX}) EXPECT_TRUE(g.AddNode(id, false, nullptr));
  std::vector<int64_t> ids;
  for (const auto& entry : g.Nodes().Entries()) ids.push_back(entry.first);
  EXPECT_EQ(ids, (Ids{INT64_MIN, -3, 0, 7, INT64_MAX}));
  EXPECT_TRUE(g.NodeExists(0));
  EXPECT_TRUE(g.NodeExists(-3));
  EXPECT_FALSE(g.NodeExists(1));
}

TEST_F(PGraphTest, AbsentIdsReadAsNothing) {
  PGraph g(nullptr, nullptr);
  ASSERT_TRUE(g.AddNode(1, true, Tag(1)));
  EXPECT_EQ(g.NodeData(2), nullptr);
  EXPECT_FALSE(g.IsPrimary(2));
  EXPECT_EQ(g.GetNode(2), nullptr);
  // Setting the flag on an absent id is silently ignored and must not create the node.
  g.SetPrimary(2, true);
  EXPECT_FALSE(g.NodeExists(2));
  EXPECT_EQ(g.Nodes().Size(), 1u);
  g.SetPrimary(1, false);
  EXPECT_FALSE(g.IsPrimary(1));
}

TEST_F(PGraphTest, AddLinkRules) {
  PGraph g(nullptr, nullptr);
  ASSERT_TRUE(g.AddNode(1, false, nullptr));
  ASSERT_TRUE(g.AddNode(2, false, nullptr));
  EXPECT_FALSE(g.AddLink(1, 1, Tag(1))) << "no self-links";
  EXPECT_FALSE(g.LinkExists(1, 1));
  EXPECT_TRUE(g.AddLink(1, 2, Tag(12)));
  EXPECT_FALSE(g.AddLink(1, 2, Tag(99))) << "one link per ordered pair";
  EXPECT_EQ(g.LinkData(1, 2), Tag(12));
  EXPECT_FALSE(g.AddLink(3, 1, Tag(31))) << "from must be a node";
  EXPECT_FALSE(g.NodeExists(3));
  EXPECT_FALSE(g.LinkExists(3, 1));
  EXPECT_TRUE(g.AddLink(2, 9, Tag(29))) << "to need not be a node";
  EXPECT_TRUE(g.LinkExists(2, 9));
  EXPECT_EQ(g.LinkData(2, 9), Tag(29));
  EXPECT_FALSE(g.NodeExists(9));
  EXPECT_EQ(g.CheckInvariants(), "");
  ASSERT_TRUE(g.AddNode(9, false, nullptr));
  EXPECT_EQ(g.CheckInvariants(), "") << "a link made before its child";
}

TEST_F(PGraphTest, LinkLookups) {
  PGraph g(nullptr, nullptr);
  ASSERT_TRUE(g.AddNode(1, false, nullptr));
  ASSERT_TRUE(g.AddNode(2, false, nullptr));
  ASSERT_TRUE(g.AddLink(1, 2, Tag(12)));
  ASSERT_TRUE(g.AddLink(2, 1, nullptr));
  EXPECT_TRUE(g.LinkExists(1, 2));
  EXPECT_FALSE(g.LinkExists(1, 3));
  EXPECT_EQ(g.LinkData(1, 3), nullptr);
  // Here even the source node is absent, and the lookup still answers null.
  EXPECT_EQ(g.LinkData(4, 1), nullptr);
  // A link with null data: LinkData cannot tell, LinkExists can.
  EXPECT_TRUE(g.LinkExists(2, 1));
  EXPECT_EQ(g.LinkData(2, 1), nullptr);
}

// A node's links through every way of adding them: kept in ascending child id, one per child,
// with reads in order between the additions.
TEST_F(PGraphTest, ManyChildrenInAnyOrder) {
  std::mt19937_64 rng(5);
  Ids ascending(3000);
  for (size_t i = 0; i < ascending.size(); ++i) ascending[i] = static_cast<int64_t>(i * 3) - 4000;
  Ids descending(ascending.rbegin(), ascending.rend());
  Ids shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  const struct {
    const char* name;
    const Ids& order;
  } cases[] = {{"ascending", ascending}, {"descending", descending}, {"shuffled", shuffled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PGraph g(nullptr, nullptr);
    ASSERT_TRUE(g.AddNode(1, false, nullptr));
    std::map<int64_t, void*> model;
    for (size_t i = 0; i < c.order.size(); ++i) {
      const int64_t child = c.order[i];
      ASSERT_TRUE(g.AddLink(1, child, Tag(static_cast<int>(i % 100))));
      model.emplace(child, Tag(static_cast<int>(i % 100)));
      // A second link to a child added a while ago, and one to the child just added.
      ASSERT_FALSE(g.AddLink(1, c.order[i / 2], nullptr));
      ASSERT_FALSE(g.AddLink(1, child, nullptr));
      if (i % 500 == 499 || i + 1 == c.order.size()) {
        std::vector<std::pair<int64_t, void*>> links;
        for (const graph::Link& link : g.GetNode(1)->links)
          links.emplace_back(link.childId, link.data);
        ASSERT_EQ(links, (std::vector<std::pair<int64_t, void*>>(model.begin(), model.end())));
      }
    }
    for (int64_t probe = -4002; probe < 5000; probe += 7) {
      const auto it = model.find(probe);
      ASSERT_EQ(g.LinkExists(1, probe), it != model.end()) << probe;
      ASSERT_EQ(g.LinkData(1, probe), it != model.end() ? it->second : nullptr) << probe;
    }
    EXPECT_EQ(g.CheckInvariants(), "");
  }
}

// A node whose children are the ids x / G for the golden-ratio multiplier G: a fixed
// multiply-shift hash with G gives them all one home in the index of the unsorted links.
TEST_F(PGraphTest, CraftedChildIdsSpreadOverTheLinkIndex) {
  uint64_t inverse = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 6; ++i) inverse *= 2 - 0x9E3779B97F4A7C15ull * inverse;
  PGraph g(nullptr, nullptr);
  ASSERT_TRUE(g.AddNode(0, false, nullptr));
  // Descending, so that the links come unsorted after the first ones.
  for (uint64_t x = 20000; x >= 1; --x)
    ASSERT_TRUE(g.AddLink(0, static_cast<int64_t>(x * inverse), nullptr));
  EXPECT_LT(g.GetNode(0)->links.LongestTailProbe(), 200u);
  EXPECT_EQ(g.GetNode(0)->links.Size(), 20000u);
}

TEST_F(PGraphTest, LinksAreDirectional) {
  PGraph g(nullptr, nullptr);
  ASSERT_TRUE(g.AddNode(1, false, nullptr));
  ASSERT_TRUE(g.AddNode(2, false, nullptr));
  ASSERT_TRUE(g.AddLink(1, 2, nullptr));
  EXPECT_TRUE(g.LinkExists(1, 2));
  EXPECT_FALSE(g.LinkExists(2, 1));
  EXPECT_TRUE(g.AddLink(2, 1, nullptr)) << "the reverse link is another link";
}

TEST_F(PGraphTest, ClearReleasesNodesInAscendingIdsEachAfterItsLinks) {
  PGraph g(ReleaseNode, ReleaseLink);
  AddTriangle(g);
  // Set only once the graph is filled, so that each node callback during Clear searches it. The
  // graph is empty when it is destroyed, so no callback looks at a dying one.
  inspected = &g;
  g.Clear();
  EXPECT_EQ(released, kTriangleOrder);
  EXPECT_FALSE(releasedWhileStillInGraph);
  EXPECT_EQ(g.Nodes().Size(), 0u);
}

// While a clear runs, the graph holds only the nodes not yet taken out: a walk started from a
// release callback passes over the nodes already gone, also where a link of a remaining node
// leads to one, and finds an id added again in their place.
PGraph* walked = nullptr;
std::vector<Ids> walks;
void WalkOnRelease(void* data) {
  EXPECT_EQ(walked->CheckInvariants(), "") << "during Clear";
  const int tag = TagOf(data);
  for (int64_t start : {2, 3}) {
    NumVec out;
    walked->AllChildren(start, out, true);
    walks.push_back(out);
  }
  if (tag == 1) walked->AddNode(1, false, nullptr);
}

TEST_F(PGraphTest, WalksDuringClearSeeOnlyTheNodesLeft) {
  PGraph g(WalkOnRelease, nullptr);
  walked = &g;
  walks.clear();
  for (int i : {1, 2, 3}) ASSERT_TRUE(g.AddNode(i, false, Tag(i)));
  for (auto [from, to] : std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 1}, {2, 1}})
    ASSERT_TRUE(g.AddLink(from, to, nullptr));
  ASSERT_EQ(walks.size(), 0u);
  g.Clear();
  // Node 1 goes first and comes back (without links) from its callback; then 2 goes, then 3,
  // then, in a second round, the node 1 that came back.
  EXPECT_EQ(walks, (std::vector<Ids>{{2, 3}, {3}, {}, {3, 1}, {}, {}, {}, {}}));
  EXPECT_EQ(g.Nodes().Size(), 0u);
  EXPECT_FALSE(g.NodeExists(1)) << "a node added after its turn goes in a further round";
  g.AddNode(4, false, nullptr);
  g.AddLink(4, 1, nullptr);
  g.AddNode(1, false, nullptr);
  NumVec out;
  g.AllChildren(4, out, true);
  EXPECT_EQ(out, (Ids{4, 1}));
}

// What a release callback adds while the graph is cleared is released by the same clear. Each
// case's callback acts once, when it receives the node data of `trigger`.
struct AddDuringClear {
  const char* name;
  int trigger;
  void (*act)(PGraph& g);
  bool byDestructor;
  std::vector<std::string> added;  // what the act adds, as it is released
};
PGraph* adding = nullptr;
const AddDuringClear* addCase = nullptr;
void AddOnRelease(void* data) {
  EXPECT_EQ(adding->CheckInvariants(), "") << "during Clear";
  released.push_back("n" + std::to_string(TagOf(data)));
  if (addCase != nullptr && TagOf(data) == addCase->trigger) {
    const AddDuringClear* c = addCase;
    addCase = nullptr;  // once
    c->act(*adding);
    EXPECT_EQ(adding->CheckInvariants(), "") << "after adding during Clear";
  }
}
// Node 20 (data 20) with a link to 30 (data 23) and node 30 (data 30).
void AddTwoLinked(PGraph& g) {
  ASSERT_TRUE(g.AddNode(20, false, Tag(20)));
  ASSERT_TRUE(g.AddNode(30, false, Tag(30)));
  ASSERT_TRUE(g.AddLink(20, 30, Tag(23)));
}

TEST_F(PGraphTest, ClearReleasesWhatItsCallbacksAdd) {
  const std::vector<std::string> two = {"n20", "l23", "n30"};
  const AddDuringClear cases[] = {
      {"ids above the current one", 1, AddTwoLinked, false, two},
      {"ids below the current one", 40, AddTwoLinked, false, two},
      {"through a nested Clear", 1,
       [](PGraph& g) {
         g.Clear();
         AddTwoLinked(g);
       },
       false, two},
      {"from the destructor", 1, AddTwoLinked, true, two},
      {"a link from a node still waiting",
       1,
       [](PGraph& g) { ASSERT_TRUE(g.AddLink(40, 30, Tag(43))); },
       false,
       {"l43"}},
  };
  for (const AddDuringClear& c : cases) {
    SCOPED_TRACE(c.name);
    released.clear();
    {
      PGraph g(AddOnRelease, ReleaseLink);
      adding = &g;
      addCase = &c;
      ASSERT_TRUE(g.AddNode(1, false, Tag(1)));
      ASSERT_TRUE(g.AddNode(40, false, Tag(40)));
      ASSERT_TRUE(g.AddLink(1, 40, Tag(14)));
      if (!c.byDestructor) {
        g.Clear();
        EXPECT_EQ(g.CheckInvariants(), "");
        EXPECT_EQ(g.Nodes().Size(), 0u);
        EXPECT_FALSE(g.NodeExists(20));
      }
    }
    std::vector<std::string> expected = {"l14", "n1", "n40"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    std::sort(expected.begin(), expected.end());
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, expected) << "every pointer released once";
  }
}

// Targets are ordered by sign as well: -40 (tag 4) is released before 40, whose null data reads
// "l-1". The "n-1" comes from the node's null data, not from its id -1.
TEST_F(PGraphTest, ClearCallsForNullDataAndForLinksToNonNodes) {
  PGraph g(ReleaseNode, ReleaseLink);
  ASSERT_TRUE(g.AddNode(-1, false, nullptr));
  ASSERT_TRUE(g.AddLink(-1, 40, nullptr));
  ASSERT_TRUE(g.AddLink(-1, -40, Tag(4)));
  g.Clear();
  EXPECT_EQ(released, (std::vector<std::string>{"l4", "l-1", "n-1"}));
}

TEST_F(PGraphTest, ClearTwiceOrEmptyCallsNothing) {
  PGraph g(ReleaseNode, ReleaseLink);
  g.Clear();
  EXPECT_TRUE(released.empty());
  AddTriangle(g);
  g.Clear();
  // Drops the record of the first Clear, so that what is checked below belongs to the second one
  // alone.
  released.clear();
  g.Clear();
  EXPECT_TRUE(released.empty());
}

// A missing callback skips its own kind of data and leaves the order of the other kind unchanged.
TEST_F(PGraphTest, EitherCallbackMayBeMissing) {
  struct Case {
    GraphRelease node, link;
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, nullptr, {}},
      {ReleaseNode, nullptr, {"n1", "n2", "n3"}},
      {nullptr, ReleaseLink, {"l12", "l13", "l23"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.size());
    // The record is global and SetUp runs once per test, not once per case.
    released.clear();
    PGraph g(c.node, c.link);
    AddTriangle(g);
    g.Clear();
    EXPECT_EQ(released, c.expected);
  }
}

TEST_F(PGraphTest, ClearedGraphIsUsableAndKeepsItsCallbacks) {
  PGraph g(ReleaseNode, ReleaseLink);
  AddTriangle(g);
  g.Clear();
  EXPECT_FALSE(g.NodeExists(1));
  EXPECT_FALSE(g.LinkExists(1, 2));
  released.clear();
  // The same ids are accepted again, which they would not be if a node had survived the Clear.
  AddTriangle(g);
  g.Clear();
  EXPECT_EQ(released, kTriangleOrder);
}

TEST_F(PGraphTest, DestructionReleasesAsClearDoes) {
  {
    // The inner scope ends the graph's life before `released` is checked. There is no Clear call,
    // so the record comes from the destructor alone.
    PGraph g(ReleaseNode, ReleaseLink);
    AddTriangle(g);
  }
  EXPECT_EQ(released, kTriangleOrder);
}

}  // namespace
}  // namespace korvelan
