// Sorting through the vector exports against std::sort of the same data with the same
// comparison, in the same run. The ratio of each pair is the figure that matters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wrapqk.h"

namespace {

constexpr size_t kCount = 1'000'000;

const std::vector<std::u16string>& RandomTexts() {
  static const std::vector<std::u16string> texts = [] {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> unit(0x20, 0x7E);
    std::vector<std::u16string> out(kCount, std::u16string(12, u' '));
    for (auto& t : out) {
      for (auto& c : t) c = static_cast<char16_t>(unit(rng));
    }
    return out;
  }();
  return texts;
}

void BM_QKStrVecSort(benchmark::State& state) {
  const auto& texts = RandomTexts();
  for (auto _ : state) {
    state.PauseTiming();
    void* v = QKStrVecCreate();
    for (const auto& t : texts) QKStrVecAdd(v, t.c_str());
    state.ResumeTiming();
    QKStrVecSort(v);
    state.PauseTiming();
    QKStrVecDelete(v);
    state.ResumeTiming();
  }
}

void BM_StdSortTexts(benchmark::State& state) {
  const auto& texts = RandomTexts();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::u16string> v;
    for (const auto& t : texts) v.emplace_back(t.c_str());
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
    state.PauseTiming();
    v = {};
    state.ResumeTiming();
  }
}

const std::vector<int64_t>& RandomKeys() {
  static const std::vector<int64_t> keys = [] {
    std::mt19937_64 rng(43);
    std::vector<int64_t> out(kCount);
    for (auto& k : out) k = static_cast<int64_t>(rng());
    return out;
  }();
  return keys;
}

int32_t KeyLess(void* a, void* b) { return *static_cast<int64_t*>(a) < *static_cast<int64_t*>(b); }

// The pointers in a fixed shuffled order, so that every run sorts the same input.
std::vector<void*> Pointers() {
  std::vector<void*> out;
  for (const int64_t& k : RandomKeys()) out.push_back(const_cast<int64_t*>(&k));
  std::shuffle(out.begin(), out.end(), std::mt19937_64(44));
  return out;
}

void BM_QKVoidVecSort(benchmark::State& state) {
  const std::vector<void*> input = Pointers();
  for (auto _ : state) {
    state.PauseTiming();
    void* v = QKVoidVecCreate();
    for (void* p : input) QKVoidVecAdd(v, p);
    state.ResumeTiming();
    QKVoidVecSort(v, KeyLess);
    state.PauseTiming();
    QKVoidVecDelete(v);
    state.ResumeTiming();
  }
}

void BM_StdSortPointers(benchmark::State& state) {
  const std::vector<void*> input = Pointers();
  // A C caller hands std::sort the callback through a function pointer, as it does to the
  // library; hiding its value keeps the compiler from inlining it into the reference.
  QKVoidLess less = KeyLess;
  benchmark::DoNotOptimize(less);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<void*> v = input;
    state.ResumeTiming();
    std::sort(v.begin(), v.end(), [less](void* a, void* b) { return less(a, b) != 0; });
    benchmark::DoNotOptimize(v.data());
  }
}

BENCHMARK(BM_QKStrVecSort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StdSortTexts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QKVoidVecSort)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StdSortPointers)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
