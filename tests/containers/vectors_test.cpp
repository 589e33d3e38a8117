// The pointer, number and string vectors as C callers see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/start_together.h"
#include "wrapqk.h"

namespace {

// Uses the vectors of pointers, numbers and strings through their C exports and copies the
// contents into standard containers to compare them. Free turns a delete export into a unique_ptr
// deleter, so a handle is released even when an ASSERT leaves the test early. An index past the
// end gives null or 0 rather than an error. The pointer sort takes a bare comparison function with
// no context argument, so callbacks report through global atomics: g_calls counts calls, while
// g_inside and g_overlap detect two running at once.
template <void (*Delete)(void*)>
struct Free {
  void operator()(void* h) const { Delete(h); }
};
using VoidVec = std::unique_ptr<void, Free<QKVoidVecDelete>>;
using NumVec = std::unique_ptr<void, Free<QKNumVecDelete>>;
using StrVec = std::unique_ptr<void, Free<QKStrVecDelete>>;

std::vector<std::u16string> Elements(void* h) {
  std::vector<std::u16string> out;
  for (uint64_t i = 0; i < QKStrVecSize(h); ++i) out.emplace_back(QKStrVecDataAt(h, i));
  return out;
}

StrVec StrVecOf(std::initializer_list<const char16_t*> texts) {
  StrVec v(QKStrVecCreate());
  for (const char16_t* t : texts) QKStrVecAdd(v.get(), t);
  return v;
}

using Texts = std::vector<std::u16string>;

TEST(QKStrVec, SplitsAtEveryNonOverlappingSeparator) {
  // A separator ends a piece, so empty pieces in front and in the middle are kept but nothing
  // follows a final separator: "a;;;" gives "a" and two empty texts. The scan goes on behind the
  // whole separator, so "aaa" split at "aa" leaves "" and "a". An empty separator keeps the text
  // whole.
  struct Case {
    const char16_t* text;
    const char16_t* sep;
    Texts want;
  } cases[] = {
      {u";a;;b;", u";", {u"", u"a", u"", u"b"}},
      {u"a;;;", u";", {u"a", u"", u""}},
      {u";", u";", {u""}},
      {u"abc", u";", {u"abc"}},
      {u"", u";", {}},
      {u"aXYbXY", u"XY", {u"a", u"b"}},
      {u"aaa", u"aa", {u"", u"a"}},
      {u"abc", u"", {u"abc"}},
      {u"", u"", {}},
      {u"a;b", u";b", {u"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::u16string(c.text).size()));
    StrVec v = StrVecOf({u"left", u"over"});  // a split replaces what was there
    EXPECT_EQ(QKStrVecFromSplit(v.get(), c.text, c.sep), c.want.size());
    EXPECT_EQ(Elements(v.get()), c.want);
  }
}

TEST(QKStrVec, SortsByCodeUnits) {
  // FFFF must come last: read as a signed 16-bit number it would be -1 and come first. A prefix
  // sorts before the longer text, "ab" before "abc".
  StrVec v = StrVecOf({u"b", u"B", u"ab", u"a", u"abc", u"\uFFFF", u"\u00E4", u""});
  QKStrVecSort(v.get());
  EXPECT_EQ(Elements(v.get()), (Texts{u"", u"B", u"a", u"ab", u"abc", u"b", u"\u00E4", u"\uFFFF"}));
}

TEST(QKStrVec, MembershipAndErase) {
  StrVec empty(QKStrVecCreate());
  EXPECT_EQ(QKStrVecContains(empty.get(), u""), 0);
  EXPECT_EQ(QKStrVecContainsCI(empty.get(), u""), 0);
  EXPECT_EQ(QKStrVecErase(empty.get(), u"x"), 0);

  StrVec v = StrVecOf({u"abc", u"\u00E4"});
  EXPECT_EQ(QKStrVecContains(v.get(), u"ABC"), 0);
  EXPECT_EQ(QKStrVecContainsCI(v.get(), u"ABC"), 1);
  EXPECT_EQ(QKStrVecContainsCI(v.get(), u"aBc"), 1);
  EXPECT_EQ(QKStrVecContainsCI(v.get(), u"ab"), 0);
  EXPECT_EQ(QKStrVecContainsCI(v.get(), u"\u00C4"), 0);  // only ASCII letters fold
  EXPECT_EQ(QKStrVecContainsCI(v.get(), u"[BC"), 0);     // '[' is not 'a' - 32 folded back

  StrVec x = StrVecOf({u"x", u"y", u"x"});
  EXPECT_EQ(QKStrVecErase(x.get(), u"x"), 1);
  EXPECT_EQ(Elements(x.get()), (Texts{u"y", u"x"}));
  EXPECT_EQ(QKStrVecErase(x.get(), u"z"), 0);
  EXPECT_EQ(QKStrVecContains(x.get(), u"x"), 1);
}

TEST(QKStrVec, ResultBufferOutlivesTheElement) {
  StrVec v = StrVecOf({u"", u"first", u"last"});
  // An empty element gives a pointer to empty text, so null is left to mean a refused index.
  ASSERT_NE(QKStrVecDataAt(v.get(), 0), nullptr);
  EXPECT_EQ(std::u16string(QKStrVecDataAt(v.get(), 0)), u"");

  const char16_t* first = QKStrVecDataAt(v.get(), 1);
  EXPECT_EQ(QKStrVecDataAt(v.get(), 3), nullptr);
  EXPECT_EQ(std::u16string(first), u"first");  // a refused call leaves the buffer alone

  // With 1 the element is also removed, hence the size of 2 below; with 0 it stays.
  const char16_t* last = QKStrVecDataLast(v.get(), 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(QKStrVecSize(v.get()), 2u);
  QKStrVecClear(v.get());
  v.reset();
  EXPECT_EQ(std::u16string(last), u"last");

  StrVec e(QKStrVecCreate());
  EXPECT_EQ(QKStrVecDataLast(e.get(), 1), nullptr);
  EXPECT_EQ(std::u16string(last), u"last");
  StrVec w = StrVecOf({u"w"});
  EXPECT_EQ(std::u16string(QKStrVecDataLast(w.get(), 0)), u"w");
  EXPECT_EQ(QKStrVecSize(w.get()), 1u);
}

// Each thread reads its own vector: a text handed back never shows what another thread read,
// and no thread's buffer is freed under it.
TEST(QKStrVec, ResultBufferIsPerThread) {
  const char16_t* texts[] = {u"short", u"a rather longer text from the other vector"};
  StrVec vectors[] = {StrVecOf({texts[0]}), StrVecOf({texts[1]})};
  auto readsOwnText = [&](int t, int i) {
    void* v = vectors[t].get();
    const char16_t* got = i % 2 == 0 ? QKStrVecDataAt(v, 0) : QKStrVecDataLast(v, 0);
    return std::u16string(got) == texts[t];
  };
  EXPECT_EQ(korvelan::testing::FailuresOnThreads(2, 200000, readsOwnText),
            (std::vector<int>{0, 0}));
}

TEST(QKNumVec, SortsBySignedValue) {
  NumVec v(QKNumVecCreate());
  // Both extremes are in the list since comparing by subtraction would overflow on them.
  for (int64_t n : {int64_t{3}, int64_t{-5}, int64_t{0}, INT64_MIN, INT64_MAX}) {
    QKNumVecAdd(v.get(), n);
  }
  QKNumVecSort(v.get());
  std::vector<int64_t> got;
  for (uint64_t i = 0; i < QKNumVecSize(v.get()); ++i) got.push_back(QKNumVecDataAt(v.get(), i));
  EXPECT_EQ(got, (std::vector<int64_t>{INT64_MIN, -5, 0, 3, INT64_MAX}));
  // An index past the end reads as 0, just like a stored 0, so callers have to check the size
  // first.
  EXPECT_EQ(QKNumVecDataAt(v.get(), 5), 0);
  QKNumVecClear(v.get());
  EXPECT_EQ(QKNumVecSize(v.get()), 0u);
  QKNumVecDelete(nullptr);
}

TEST(QKVoidVec, KeepsPointerValuesAndPopsFromTheBack) {
  VoidVec v(QKVoidVecCreate());
  int a = 0, b = 0;
  QKVoidVecAdd(v.get(), &a);
  QKVoidVecAdd(v.get(), nullptr);
  QKVoidVecAdd(v.get(), &b);
  EXPECT_EQ(QKVoidVecSize(v.get()), 3u);
  EXPECT_EQ(QKVoidVecDataAt(v.get(), 0), &a);
  EXPECT_EQ(QKVoidVecDataAt(v.get(), 3), nullptr);
  EXPECT_EQ(QKVoidVecDataLast(v.get(), 0), &b);
  EXPECT_EQ(QKVoidVecDataLast(v.get(), 0), &b);
  EXPECT_EQ(QKVoidVecDataLast(v.get(), 1), &b);
  // This null is the stored element, not a refusal: &a is still there and comes next. Only the
  // size tells the two apart.
  EXPECT_EQ(QKVoidVecDataLast(v.get(), 1), nullptr);
  EXPECT_EQ(QKVoidVecDataLast(v.get(), 1), &a);
  EXPECT_EQ(QKVoidVecSize(v.get()), 0u);
  EXPECT_EQ(QKVoidVecDataLast(v.get(), 1), nullptr);
  QKVoidVecAdd(v.get(), &a);
  QKVoidVecClear(v.get());
  EXPECT_EQ(QKVoidVecSize(v.get()), 0u);
  QKVoidVecDelete(nullptr);
}

std::atomic<int> gCalls{0};

int32_t IntLess(void* a, void* b) {
  ++gCalls;
  return *static_cast<int*>(a) < *static_cast<int*>(b) ? 1 : 0;
}

int32_t IntGreater(void* a, void* b) { return *static_cast<int*>(a) > *static_cast<int*>(b); }

// Follows every stored pointer, so the vector must hold no null and the ints must still be alive.
std::vector<int> Pointed(void* h) {
  std::vector<int> out;
  for (uint64_t i = 0; i < QKVoidVecSize(h); ++i) {
    out.push_back(*static_cast<int*>(QKVoidVecDataAt(h, i)));
  }
  return out;
}

TEST(QKVoidVec, SortsByTheCallerComparison) {
  // Input shapes that trip up quicksorts: the result must be sorted whatever the shape.
  std::mt19937 rng(7);
  struct Shape {
    const char* name;
    int (*key)(int i, int n, std::mt19937& rng);
  } shapes[] = {
      {"random with many equal keys", [](int, int, std::mt19937& r) { return int(r() % 100); }},
      {"sorted", [](int i, int, std::mt19937&) { return i; }},
      {"reversed", [](int i, int n, std::mt19937&) { return n - i; }},
      {"all equal", [](int, int, std::mt19937&) { return 5; }},
      {"organ pipe", [](int i, int n, std::mt19937&) { return i < n / 2 ? i : n - i; }},
      {"sawtooth", [](int i, int, std::mt19937&) { return i % 37; }},
  };
  constexpr int kSize = 5000;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<int> data(kSize);
    for (int i = 0; i < kSize; ++i) data[i] = shape.key(i, kSize, rng);
    VoidVec v(QKVoidVecCreate());
    for (int& d : data) QKVoidVecAdd(v.get(), &d);
    QKVoidVecSort(v.get(), IntLess);
    std::vector<int> want = data;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Pointed(v.get()), want);
  }

  int one = 1;
  for (int n : {0, 1}) {
    VoidVec small(QKVoidVecCreate());
    if (n == 1) QKVoidVecAdd(small.get(), &one);
    gCalls = 0;
    QKVoidVecSort(small.get(), IntLess);
    EXPECT_EQ(gCalls.load(), 0) << n << " elements";
    EXPECT_EQ(QKVoidVecSize(small.get()), static_cast<uint64_t>(n));
  }
}

int32_t Chaotic(void* a, void* b) {
  // Not an ordering at all: the sort must still end and keep exactly the same elements.
  return (reinterpret_cast<uintptr_t>(a) * 2654435761u ^ reinterpret_cast<uintptr_t>(b)) & 1;
}
// Claims that each of two elements comes before the other, which can drive a sort that relies on
// its comparison past the ends.
int32_t AlwaysTrue(void*, void*) { return 1; }
int32_t AlwaysFalse(void*, void*) { return 0; }

TEST(QKVoidVec, BrokenComparisonsKeepTheElements) {
  std::vector<int> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int>(i);
  for (QKVoidLess less : {Chaotic, AlwaysTrue, AlwaysFalse}) {
    VoidVec v(QKVoidVecCreate());
    for (int& d : data) QKVoidVecAdd(v.get(), &d);
    QKVoidVecSort(v.get(), less);
    std::vector<int> got = Pointed(v.get());
    // The order after such a sort is arbitrary, so both sides are compared sorted. data already
    // runs from 0 to 4999, and a lost or doubled element would show.
    std::sort(got.begin(), got.end());
    std::vector<int> want(data.begin(), data.end());
    EXPECT_EQ(got, want);
  }
}

// Callbacks that notice when another sort's callback runs at the same time.
std::atomic<int> gInside{0};
std::atomic<bool> gOverlap{false};

template <int32_t (*Less)(void*, void*)>
int32_t Watched(void* a, void* b) {
  if (gInside.fetch_add(1) != 0) gOverlap = true;
  const int32_t r = Less(a, b);
  gInside.fetch_sub(1);
  return r;
}

TEST(QKVoidVec, ConcurrentSortsEachUseTheirOwnCallback) {
  constexpr int kRounds = 20;
  std::vector<int> data(20000);
  std::mt19937 rng(11);
  for (int& d : data) d = static_cast<int>(rng());
  std::vector<int> ascending = data, descending = data;
  std::sort(ascending.begin(), ascending.end());
  std::sort(descending.begin(), descending.end(), std::greater<int>());

  auto worker = [&](QKVoidLess less, const std::vector<int>& want, bool* ok) {
    *ok = true;
    for (int r = 0; r < kRounds; ++r) {
      VoidVec v(QKVoidVecCreate());
      for (int& d : data) QKVoidVecAdd(v.get(), &d);
      QKVoidVecSort(v.get(), less);
      if (Pointed(v.get()) != want) *ok = false;
    }
  };
  bool up = false, down = false;
  std::thread t1(worker, Watched<IntLess>, std::cref(ascending), &up);
  std::thread t2(worker, Watched<IntGreater>, std::cref(descending), &down);
  t1.join();
  t2.join();
  EXPECT_TRUE(up);
  EXPECT_TRUE(down);
  EXPECT_FALSE(gOverlap.load()) << "two sorts ran their callbacks at the same time";
}

}  // namespace
