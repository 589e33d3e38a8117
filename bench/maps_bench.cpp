// The number-keyed map through its exports against the same work on
// std::map<int64_t, std::u16string>, in the same run: insert, look up and a full pass over
// 1,000,000 entries with 16-unit values. The ratio of each pair is the figure that matters.
// The cached serialised form of an unchanged map is fetched at 10 and at 1,000,000 entries:
// the two times should match.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "wrapqk.h"

namespace {

// Both maps are fed from one lazily built data set whose keys and values match by index, so the
// two sides of a pair do the same work in the same order. The insert pair builds a map inside the
// timed loop and destroys it with the clock stopped. The lookup and loop pairs fill their map
// first and time only the reads, each of which copies the value into a local buffer. The
// serialisation benchmark stands alone and varies the map size instead.
constexpr size_t kCount = 1'000'000;
constexpr size_t kValueUnits = 16;

// Distinct keys in random order, and a 16-unit value for each.
struct Data {
  std::vector<int64_t> keys;
  std::vector<std::u16string> values;
};

const Data& TheData() {
  // Built once, on the first call, which each benchmark makes before its timed loop. The fixed
  // seed repeats the same data on each run of the same build.
  static const Data data = [] {
    Data d;
    std::mt19937_64 rng(7);
    d.keys.resize(kCount);
    // The step of 7919 keeps the keys distinct and spreads them past 32 bits: i = 0 gives
    // -3,000,000, i = 999,999 gives 7,915,992,081. The product is cast to signed before the
    // subtraction, so the first 379 keys are negative.
    for (size_t i = 0; i < kCount; ++i) d.keys[i] = static_cast<int64_t>(i * 7919) - 3'000'000;
    std::shuffle(d.keys.begin(), d.keys.end(), rng);
    // The range leaves out zero, so each value keeps its full 16 units when passed on as a
    // terminated string.
    std::uniform_int_distribution<int> unit(0x21, 0x7E);
    d.values.assign(kCount, std::u16string(kValueUnits, u' '));
    for (auto& v : d.values)
      for (auto& c : v) c = static_cast<char16_t>(unit(rng));
    return d;
  }();
  return data;
}

using RefMap = std::map<int64_t, std::u16string>;

void FillRef(RefMap& m, const Data& d) {
  // Passing c_str() makes the reference find the string's length itself, from the same kind of
  // input as QKNumMapInsert gets.
  for (size_t i = 0; i < kCount; ++i) m.try_emplace(d.keys[i], d.values[i].c_str());
}

// Inserts the first count entries of the shuffled data, so count must not exceed kCount. The
// caller releases the handle with QKNumMapDelete.
void* FilledMap(const Data& d, size_t count) {
  void* m = QKNumMapCreate();
  for (size_t i = 0; i < count; ++i) QKNumMapInsert(m, d.keys[i], d.values[i].c_str());
  return m;
}

void BM_QKNumMapInsert(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    void* m = QKNumMapCreate();
    for (size_t i = 0; i < kCount; ++i) QKNumMapInsert(m, d.keys[i], d.values[i].c_str());
    state.PauseTiming();
    QKNumMapDelete(m);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StdMapInsert(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    // On the heap so that the delete can sit between PauseTiming and ResumeTiming; a local map
    // would be destroyed with the clock running.
    auto* m = new RefMap;
    FillRef(*m, d);
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QKNumMapValue(benchmark::State& state) {
  const Data& d = TheData();
  void* m = FilledMap(d, kCount);
  char16_t buffer[kValueUnits + 1];
  for (auto _ : state) {
    for (int64_t key : d.keys) {
      QKNumMapValue(m, key, buffer);
      benchmark::DoNotOptimize(buffer);
    }
  }
  QKNumMapDelete(m);
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StdMapValue(benchmark::State& state) {
  const Data& d = TheData();
  RefMap m;
  FillRef(m, d);
  char16_t buffer[kValueUnits + 1];
  for (auto _ : state) {
    for (int64_t key : d.keys) {
      auto it = m.find(key);
      if (it != m.end())
        std::memcpy(buffer, it->second.c_str(), (it->second.size() + 1) * sizeof(char16_t));
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QKNumMapLoop(benchmark::State& state) {
  const Data& d = TheData();
  void* m = FilledMap(d, kCount);
  char16_t buffer[kValueUnits + 1];
  int64_t key = 0;
  for (auto _ : state) {
    // Restarts the iteration for each pass; the inner loop then runs until QKNumMapGetNext returns
    // zero.
    QKNumMapStartLoop(m);
    while (QKNumMapGetNext(m, &key, buffer, 0)) benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(key);
  }
  QKNumMapDelete(m);
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_StdMapLoop(benchmark::State& state) {
  const Data& d = TheData();
  RefMap m;
  FillRef(m, d);
  char16_t buffer[kValueUnits + 1];
  int64_t key = 0;
  for (auto _ : state) {
    for (const auto& [k, v] : m) {
      // The key is copied out too, since QKNumMapGetNext also hands back both key and value.
      key = k;
      std::memcpy(buffer, v.c_str(), (v.size() + 1) * sizeof(char16_t));
      benchmark::DoNotOptimize(buffer);
    }
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QKNumMapSerializeRefUnchanged(benchmark::State& state) {
  void* m = FilledMap(TheData(), static_cast<size_t>(state.range(0)));
  uint64_t size = 0;
  benchmark::DoNotOptimize(QKNumMapSerializeRef(m, &size));  // the one build
  for (auto _ : state) {
    benchmark::DoNotOptimize(QKNumMapSerializeRef(m, &size));
    benchmark::DoNotOptimize(size);
  }
  QKNumMapDelete(m);
}

BENCHMARK(BM_QKNumMapInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QKNumMapValue)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMapValue)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QKNumMapLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StdMapLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// A time that grows with the argument would mean that the fetch does work proportional to the map.
BENCHMARK(BM_QKNumMapSerializeRefUnchanged)->Arg(10)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);

}  // namespace

BENCHMARK_MAIN();
