// Dependency order and loop test of the graph against Boost.Graph's topological_sort, on one
// random DAG of 1,000,000 nodes and 4,000,000 links held both ways.
//
// The links go from a lower to a higher rank of a random ranking of the nodes, so that the id
// order says nothing about the dependency order; they are added in random order. Variants: ids
// 0..n-1 (dense) and ids scattered over the whole 64-bit range (sparse, hashed in the walk).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "wrapqk.h"

namespace {

constexpr uint32_t kNodes = 1000000;
constexpr uint32_t kLinks = 4000000;

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;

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
    std::uniform_int_distribution<uint32_t> pick(0, kNodes - 1);
    std::vector<uint64_t> pairs;
    while (pairs.size() < kLinks) {
      while (pairs.size() < kLinks + kLinks / 50) {
        uint32_t a = pick(rng), b = pick(rng);
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        pairs.push_back(uint64_t{a} << 32 | b);
      }
      std::sort(pairs.begin(), pairs.end());
      pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    }
    pairs.resize(kLinks);
    std::shuffle(pairs.begin(), pairs.end(), rng);
    links.reserve(kLinks);
    for (uint64_t p : pairs)
      links.emplace_back(byRank[static_cast<uint32_t>(p >> 32)], byRank[static_cast<uint32_t>(p)]);

    boost = std::make_unique<BoostGraph>(kNodes);
    for (const auto& [from, to] : links) boost::add_edge(from, to, *boost);

    dense = Build([](uint32_t n) { return int64_t{n}; });
    // A fixed odd multiplier spreads the ids over the whole signed range, one to one.
    sparse = Build(
        [](uint32_t n) { return static_cast<int64_t>((uint64_t{n} + 1) * 0x9E3779B97F4A7C15ull); });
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

BENCHMARK(BM_BoostTopologicalSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphAllNodesPrimaryDepSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphHaveLoops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphAllNodesPrimaryDepSorted_SparseIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QKGraphHaveLoops_SparseIds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
