// The graph against Boost.Graph (adjacency_list<vecS, vecS, directedS>), in the same run.
//
// Dependency order and loop test against topological_sort, on one random DAG of 1,000,000 nodes
// and 4,000,000 links held both ways. The links go from a lower to a higher rank of a random
// ranking of the nodes, so that the id order says nothing about the dependency order; they are
// added in random order. Variants: ids 0..n-1 (dense) and ids scattered over the whole 64-bit
// range (sparse, hashed in the walk).
//
// Crafted ids: the ids x / G for the golden-ratio multiplier G, which a hash that multiplies by
// a fixed G sends all to one slot. 64,000 nodes with such ids and 4 random links each (to such
// ids), and one node with 64,000 such children, each built against the same graph in Boost.
//
// Build, descendant walk and delete, on a random directed graph (loops allowed) of 1,000,000
// nodes and 4,000,000 distinct links added in random order: building it (nodes, then links),
// QKGraphAllChildren from a node that reaches about 98% of the graph against depth_first_visit,
// and QKGraphDelete against destroying the Boost graph. The build also reports the bytes the
// built graph holds (in-use heap bytes after the build less those before it), for both.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>
#include <boost/graph/topological_sort.hpp>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.h"
#include "wrapqk.h"

namespace {

constexpr uint32_t kNodes = 1000000;
constexpr uint32_t kLinks = 4000000;

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;

// The id of node n in the variants with sparse ids: a fixed odd multiplier spreads the ids over
// the whole signed range, one to one.
int64_t SparseId(uint32_t n) {
  return static_cast<int64_t>((uint64_t{n} + 1) * 0x9E3779B97F4A7C15ull);
}

// kLinks distinct links between node numbers, none from a node to itself, in random order;
// `lowerFirst` makes every link go from the lower number to the higher.
std::vector<std::pair<uint32_t, uint32_t>> DistinctLinks(std::mt19937_64& rng, bool lowerFirst) {
  std::uniform_int_distribution<uint32_t> pick(0, kNodes - 1);
  std::vector<uint64_t> pairs;
  while (pairs.size() < kLinks) {
    while (pairs.size() < kLinks + kLinks / 50) {
      uint32_t a = pick(rng), b = pick(rng);
      if (a == b) continue;
      if (lowerFirst && a > b) std::swap(a, b);
      pairs.push_back(uint64_t{a} << 32 | b);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  }
  pairs.resize(kLinks);
  std::shuffle(pairs.begin(), pairs.end(), rng);
  std::vector<std::pair<uint32_t, uint32_t>> links;
  links.reserve(kLinks);
  for (uint64_t p : pairs)
    links.emplace_back(static_cast<uint32_t>(p >> 32), static_cast<uint32_t>(p));
  return links;
}

struct Fixture {
  std::vector<std::pair<uint32_t, uint32_t>> links;  // node numbers, lower rank to higher rank
  std::unique_ptr<BoostGraph> boost;
  void* dense = nullptr;
  void* sparse = nullptr;

  Fixture() {
    std::mt19937_64 rng(42);
    std::vector<uint32_t> byRank(kNodes);
    std::iota(byRank.begin(), byRank.end(), 0u);
    std::shuffle(byRank.begin(), byRank.end(), rng);
    links = DistinctLinks(rng, true);
    for (auto& [from, to] : links) from = byRank[from], to = byRank[to];

    boost = std::make_unique<BoostGraph>(kNodes);
    for (const auto& [from, to] : links) boost::add_edge(from, to, *boost);

    dense = Build([](uint32_t n) { return int64_t{n}; });
    sparse = Build(SparseId);
  }
  ~Fixture() {
    QKGraphDelete(dense);
    QKGraphDelete(sparse);
  }

  template <class IdOf>
  void* Build(IdOf idOf) const {
    void* g = QKGraphCreate(nullptr, nullptr);
    for (uint32_t n = 0; n < kNodes; ++n) QKGraphAddNode(g, idOf(n), 1, nullptr);
    for (const auto& [from, to] : links) QKGraphAddLink(g, idOf(from), idOf(to), nullptr);
    return g;
  }
};

const Fixture& Shared() {
  static const Fixture fixture;
  return fixture;
}

void BM_BoostTopologicalSort(benchmark::State& state) {
  const BoostGraph& g = *Shared().boost;
  std::vector<BoostGraph::vertex_descriptor> order;
  order.reserve(kNodes);
  for (auto _ : state) {
    order.clear();
    boost::topological_sort(g, std::back_inserter(order));
    benchmark::DoNotOptimize(order.data());
  }
  state.counters["nodes"] = static_cast<double>(order.size());
}

void DepSorted(benchmark::State& state, void* g) {
  uint64_t size = 0;
  int32_t hasLoop = 0;
  for (auto _ : state) {
    void* order = QKGraphAllNodesPrimaryDepSorted(g, &hasLoop);
    size = QKNumVecSize(order);
    QKNumVecDelete(order);
  }
  if (hasLoop != 0 || size != kNodes) state.SkipWithError("not a full order of the DAG");
  state.counters["nodes"] = static_cast<double>(size);
}

void HaveLoops(benchmark::State& state, void* g) {
  int32_t loops = 0;
  for (auto _ : state) {
    loops = QKGraphHaveLoops(g);
    benchmark::DoNotOptimize(loops);
  }
  if (loops != 0) state.SkipWithError("a loop in the DAG");
}

void BM_QKGraphAllNodesPrimaryDepSorted(benchmark::State& state) {
  DepSorted(state, Shared().dense);
}
void BM_QKGraphHaveLoops(benchmark::State& state) { HaveLoops(state, Shared().dense); }
void BM_QKGraphAllNodesPrimaryDepSorted_SparseIds(benchmark::State& state) {
  DepSorted(state, Shared().sparse);
}
void BM_QKGraphHaveLoops_SparseIds(benchmark::State& state) { HaveLoops(state, Shared().sparse); }

// The random directed graph of the build, walk and delete benchmarks: distinct links a -> b,
// a != b, in random order.
struct RandomLinks {
  std::vector<std::pair<uint32_t, uint32_t>> links;
  uint32_t start = 0;  // a node that reaches most of the graph

  RandomLinks() {
    std::mt19937_64 rng(1234);
    links = DistinctLinks(rng, false);
    // The first node whose walk reaches nine tenths of the graph.
    const std::unique_ptr<BoostGraph> g = BuildBoost();
    for (start = 0;; ++start) {
      if (BoostDescendants(*g, start).size() > kNodes / 10 * 9) break;
    }
  }

  std::unique_ptr<BoostGraph> BuildBoost() const {
    auto g = std::make_unique<BoostGraph>(kNodes);
    for (const auto& [from, to] : links) boost::add_edge(from, to, *g);
    return g;
  }
  // With `sparse`, node n gets the id SparseId(n), else n.
  void* BuildOurs(bool sparse) const {
    auto id = [sparse](uint32_t n) { return sparse ? SparseId(n) : int64_t{n}; };
    void* g = QKGraphCreate(nullptr, nullptr);
    for (uint32_t n = 0; n < kNodes; ++n) QKGraphAddNode(g, id(n), 0, nullptr);
    for (const auto& [from, to] : links) QKGraphAddLink(g, id(from), id(to), nullptr);
    return g;
  }

  // The nodes that depth_first_visit discovers from `from`, in discovery order.
  static std::vector<uint32_t> BoostDescendants(const BoostGraph& g, uint32_t from) {
    struct Recorder : boost::default_dfs_visitor {
      std::vector<uint32_t>* out;
      void discover_vertex(BoostGraph::vertex_descriptor v, const BoostGraph&) const {
        out->push_back(static_cast<uint32_t>(v));
      }
    };
    std::vector<uint32_t> order;
    Recorder recorder;
    recorder.out = &order;
    std::vector<boost::default_color_type> colors(boost::num_vertices(g), boost::white_color);
    boost::depth_first_visit(
        g, from, recorder,
        boost::make_iterator_property_map(colors.begin(), boost::get(boost::vertex_index, g)));
    return order;
  }
};

const RandomLinks& Random() {
  static const RandomLinks links;
  return links;
}

// In-use heap bytes: the small blocks and the mapped ones.
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Times `build`, untimed the heap it leaves in use (reported as "MB") and its release by
// `destroy`.
template <class Build, class Destroy>
void MeasureBuild(benchmark::State& state, Build build, Destroy destroy) {
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = HeapBytes();
    state.ResumeTiming();
    auto g = build();
    state.PauseTiming();
    bytes = HeapBytes() - before;
    destroy(g);
    state.ResumeTiming();
  }
  state.counters["MB"] = bytes / 1e6;
}

void BM_BoostBuild(benchmark::State& state) {
  const RandomLinks& r = Random();
  MeasureBuild(
      state, [&] { return r.BuildBoost(); }, [](auto& g) { g.reset(); });
}

void OurBuild(benchmark::State& state, bool sparse) {
  const RandomLinks& r = Random();
  MeasureBuild(
      state, [&] { return r.BuildOurs(sparse); }, [](void* g) { QKGraphDelete(g); });
}
void BM_QKGraphBuild(benchmark::State& state) { OurBuild(state, false); }
void BM_QKGraphBuild_SparseIds(benchmark::State& state) { OurBuild(state, true); }

void BM_BoostDepthFirstVisit(benchmark::State& state) {
  const RandomLinks& r = Random();
  const std::unique_ptr<BoostGraph> g = r.BuildBoost();
  size_t reached = 0;
  for (auto _ : state) {
    std::vector<uint32_t> order = RandomLinks::BoostDescendants(*g, r.start);
    reached = order.size();
    benchmark::DoNotOptimize(order.data());
  }
  state.counters["nodes"] = static_cast<double>(reached);
}

void OurAllChildren(benchmark::State& state, bool sparse) {
  const RandomLinks& r = Random();
  void* g = r.BuildOurs(sparse);
  const int64_t start = sparse ? SparseId(r.start) : int64_t{r.start};
  uint64_t reached = 0;
  for (auto _ : state) {
    void* order = QKGraphAllChildren(g, start, 1);
    reached = QKNumVecSize(order);
    QKNumVecDelete(order);
  }
  QKGraphDelete(g);
  state.counters["nodes"] = static_cast<double>(reached);
}
void BM_QKGraphAllChildren(benchmark::State& state) { OurAllChildren(state, false); }
void BM_QKGraphAllChildren_SparseIds(benchmark::State& state) { OurAllChildren(state, true); }

void BM_BoostDestroy(benchmark::State& state) {
  const RandomLinks& r = Random();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<BoostGraph> g = r.BuildBoost();
    state.ResumeTiming();
    g.reset();
  }
}

void OurDelete(benchmark::State& state, bool sparse) {
  const RandomLinks& r = Random();
  for (auto _ : state) {
    state.PauseTiming();
    void* g = r.BuildOurs(sparse);
    state.ResumeTiming();
    QKGraphDelete(g);
  }
}
void BM_QKGraphDelete(benchmark::State& state) { OurDelete(state, false); }
void BM_QKGraphDelete_SparseIds(benchmark::State& state) { OurDelete(state, true); }

constexpr uint32_t kCraftedNodes = 64000;
constexpr uint32_t kCraftedLinksPerNode = 4;

// The id (n + 1) / G: multiplied by G it gives n + 1.
int64_t CraftedId(uint32_t n) {
  uint64_t inverse = 0x9E3779B97F4A7C15ull;  // Newton's iteration for the inverse mod 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - 0x9E3779B97F4A7C15ull * inverse;
  return static_cast<int64_t>((uint64_t{n} + 1) * inverse);
}

struct CraftedLinks {
  std::vector<int64_t> ids;                          // by node number
  std::vector<std::pair<uint32_t, uint32_t>> links;  // distinct, none to itself
  CraftedLinks() {
    for (uint32_t n = 0; n < kCraftedNodes; ++n) ids.push_back(CraftedId(n));
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<uint32_t> pick(0, kCraftedNodes - 1);
    for (uint32_t from = 0; from < kCraftedNodes; ++from) {
      std::vector<uint32_t> to;
      while (to.size() < kCraftedLinksPerNode) {
        const uint32_t t = pick(rng);
        if (t != from && std::find(to.begin(), to.end(), t) == to.end()) to.push_back(t);
      }
      for (uint32_t t : to) links.emplace_back(from, t);
    }
    std::shuffle(links.begin(), links.end(), rng);
  }
};

const CraftedLinks& Crafted() {
  static const CraftedLinks crafted;
  return crafted;
}

void BM_BoostBuild_Crafted(benchmark::State& state) {
  const CraftedLinks& c = Crafted();
  for (auto _ : state) {
    BoostGraph g(kCraftedNodes);
    for (const auto& [from, to] : c.links) boost::add_edge(from, to, g);
    benchmark::DoNotOptimize(&g);
  }
}

void BM_QKGraphBuild_CraftedIds(benchmark::State& state) {
  const CraftedLinks& c = Crafted();
  for (auto _ : state) {
    void* g = QKGraphCreate(nullptr, nullptr);
    for (int64_t id : c.ids) QKGraphAddNode(g, id, 0, nullptr);
    for (const auto& [from, to] : c.links) QKGraphAddLink(g, c.ids[from], c.ids[to], nullptr);
    state.PauseTiming();
    QKGraphDelete(g);
    state.ResumeTiming();
  }
}

void BM_BoostWideNode_Crafted(benchmark::State& state) {
  for (auto _ : state) {
    BoostGraph g(kCraftedNodes + 1);
    for (uint32_t n = 0; n < kCraftedNodes; ++n) boost::add_edge(0, n + 1, g);
    benchmark::DoNotOptimize(&g);
  }
}

void BM_QKGraphWideNode_CraftedIds(benchmark::State& state) {
  const CraftedLinks& c = Crafted();
  for (auto _ : state) {
    void* g = QKGraphCreate(nullptr, nullptr);
    QKGraphAddNode(g, 0, 0, nullptr);
    // Descending, so that the children come unsorted and go through the link list's index.
    for (auto id = c.ids.rbegin(); id != c.ids.rend(); ++id) QKGraphAddLink(g, 0, *id, nullptr);
    state.PauseTiming();
    QKGraphDelete(g);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_BoostTopologicalSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphAllNodesPrimaryDepSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphHaveLoops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphAllNodesPrimaryDepSorted_SparseIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphHaveLoops_SparseIds)->Unit(benchmark::kMillisecond);

// Each variant with ids 0..n-1, as Boost's, and with ids spread over the whole range (then held
// in a hash table). A build takes seconds: a few single runs each, their median compared.
constexpr int kRepetitions = 3;
void Once(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);
}
void Twice(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(kRepetitions);
}
void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
}
BENCHMARK(BM_BoostBuild)->Apply(Once);
BENCHMARK(BM_QKGraphBuild)->Apply(Once);
BENCHMARK(BM_QKGraphBuild_SparseIds)->Apply(Once);
BENCHMARK(BM_BoostDepthFirstVisit)->Apply(Repeated);
BENCHMARK(BM_QKGraphAllChildren)->Apply(Repeated);
BENCHMARK(BM_QKGraphAllChildren_SparseIds)->Apply(Repeated);
BENCHMARK(BM_BoostBuild_Crafted)->Apply(Repeated);
BENCHMARK(BM_QKGraphBuild_CraftedIds)->Apply(Once);
BENCHMARK(BM_BoostWideNode_Crafted)->Apply(Repeated);
BENCHMARK(BM_QKGraphWideNode_CraftedIds)->Apply(Once);
BENCHMARK(BM_BoostDestroy)->Apply(Twice);
BENCHMARK(BM_QKGraphDelete)->Apply(Twice);
BENCHMARK(BM_QKGraphDelete_SparseIds)->Apply(Twice);

// Memory per graph, by benchmark name, as the build reported it.
class GraphReporter : public korvelan::bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto mb = run.counters.find("MB");
      if (!run.error_occurred && run.run_type == Run::RT_Iteration && mb != run.counters.end())
        megabytes_[run.run_name.function_name] = mb->second;
    }
    RatioReporter::ReportRuns(runs);
  }
  // Prints our figure over the reference's (lower is better) against the goal.
  static void PrintOurs(const char* label, double reference, double ours, double goal) {
    if (reference <= 0 || ours <= 0) return;
    std::printf("%-48s ours/reference %.2f (goal <= %.2f)\n", label, ours / reference, goal);
  }
  void PrintTimes(const char* label, const char* reference, const char* ours, double goal) const {
    PrintOurs(label, Time(reference), Time(ours), goal);
  }
  void PrintMemory(const char* label, const char* reference, const char* ours, double goal) const {
    auto ref = megabytes_.find(reference), own = megabytes_.find(ours);
    if (ref == megabytes_.end() || own == megabytes_.end()) return;
    std::printf("%-48s %.0f MB against %.0f MB\n", label, own->second, ref->second);
    PrintOurs(label, ref->second, own->second, goal);
  }

 private:
  std::map<std::string, double> megabytes_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GraphReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* ids : {"", "_SparseIds"}) {
    const std::string ours = ids;
    std::printf("\nmedians of the repetitions, ids %s:\n", *ids == 0 ? "0..n-1" : "sparse");
    reporter.PrintTimes("build", "BM_BoostBuild", ("BM_QKGraphBuild" + ours).c_str(), 2.0);
    reporter.PrintTimes("QKGraphAllChildren vs depth_first_visit", "BM_BoostDepthFirstVisit",
                        ("BM_QKGraphAllChildren" + ours).c_str(), 2.0);
    reporter.PrintTimes("QKGraphDelete vs destroying the Boost graph", "BM_BoostDestroy",
                        ("BM_QKGraphDelete" + ours).c_str(), 1.5);
    reporter.PrintMemory("memory of the built graph", "BM_BoostBuild",
                         ("BM_QKGraphBuild" + ours).c_str(), 1.5);
  }
  std::printf("\nmedians of the repetitions, crafted ids (x / G):\n");
  reporter.PrintTimes("build, 64,000 nodes with 4 links", "BM_BoostBuild_Crafted",
                      "BM_QKGraphBuild_CraftedIds", 2.0);
  reporter.PrintTimes("build, one node with 64,000 children", "BM_BoostWideNode_Crafted",
                      "BM_QKGraphWideNode_CraftedIds", 2.0);
  benchmark::Shutdown();
  return 0;
}
