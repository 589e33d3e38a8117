// PMap: key order, the iteration under mutation, the dirty flag, ValueRef's shared empty value.
#include "containers/pmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

// The instances under test under short names of their own, which the test names show
// (PMapContract.InsertEraseUpdateValue<pmap_instance::NumMap>) in place of the whole template.
namespace pmap_instance {
// An alias would be the same type as the library's instance and print as the full template, so
// each is a derived struct. It inherits KeyType, ValueType and the methods and adds no state.
struct NumMap : korvelan::NumMap {};
struct StrMap : korvelan::StrMap {};
struct VoidMap : korvelan::VoidMap {};
struct StrVoidMap : korvelan::StrVoidMap {};
struct NumBoolMap : korvelan::PMap<int64_t, bool> {};
}  // namespace pmap_instance

namespace korvelan {
namespace {

// Keys and values of each instance made from small numbers, so that one contract covers all.
template <class T>
T Make(int n);
template <>
int64_t Make<int64_t>(int n) {
  return n;
}
// Works for 0 to 999: digits are written from the right and higher ones are dropped, so 1000 would
// collide with 0. For 42 the loop writes 2 at index 3, 4 at index 2 and 0 at index 1, giving k042.
template <>
std::u16string Make<std::u16string>(int n) {
  // Zero-padded, so that the text order is the number order.
  std::u16string s = u"k000";
  for (int i = 3; i >= 1; --i, n /= 10) s[i] = static_cast<char16_t>(u'0' + n % 10);
  return s;
}
template <>
void* Make<void*>(int n) {
  // The offset keeps the pointer made from 0 from being null, so it differs from a
  // value-initialized one.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + n));
}
template <>
bool Make<bool>(int n) {
  // Only parity survives, so 1 and 3 give the same value. A test that needs two values to differ
  // for every instance has to pick one odd and one even number.
  return n % 2 == 1;
}

template <class M>
class PMapContract : public ::testing::Test {
 protected:
  using K = typename M::KeyType;
  using V = typename M::ValueType;
  static K Key(int n) { return Make<K>(n); }
  static V Val(int n) { return Make<V>(n); }

  // A key already in the map makes Insert return false and fails the assertion, which leaves only
  // Fill and not the calling test.
  void Fill(std::initializer_list<int> keys) {
    for (int k : keys) ASSERT_TRUE(map.Insert(Key(k), Val(k)));
  }
  // Runs GetNext to the end and returns the keys it gave, checking that each value is the
  // entry's current one.
  std::vector<K> Drain(bool erase = false) {
    // Continues the running loop instead of starting one, so callers need StartLoop first. After
    // some GetNext calls by hand it returns just the keys still to come.
    std::vector<K> got;
    K key{};
    V value{};
    while (map.GetNext(key, value, erase)) {
      got.push_back(key);
      V expected = value;
      // With erase set the entry is already gone, so the lookup is skipped and expected keeps the
      // returned value.
      EXPECT_TRUE(erase || map.Value(key, expected));
      EXPECT_EQ(value, expected);
    }
    return got;
  }
  std::vector<K> Keys(std::initializer_list<int> ns) {
    std::vector<K> out;
    for (int n : ns) out.push_back(Key(n));
    return out;
  }

  // GoogleTest builds a new fixture for each test, so each starts with its own map; a test that
  // runs several cases has to clear it between them.
  M map;
};

// The library's instances, and one whose values are neither text nor pointers.
using Instances =
    ::testing::Types<pmap_instance::NumMap, pmap_instance::StrMap, pmap_instance::VoidMap,
                     pmap_instance::StrVoidMap, pmap_instance::NumBoolMap>;
TYPED_TEST_SUITE(PMapContract, Instances);

TYPED_TEST(PMapContract, InsertEraseUpdateValue) {
  auto& m = this->map;
  EXPECT_TRUE(m.Insert(this->Key(1), this->Val(1)));
  EXPECT_FALSE(m.Insert(this->Key(1), this->Val(2)));  // the old value stays
  // Starts from a value unlike Val(1) in every instance, bool included, so the comparison shows
  // that Value wrote to it.
  auto v = this->Val(0);
  EXPECT_TRUE(m.Value(this->Key(1), v));
  EXPECT_EQ(v, this->Val(1));
  EXPECT_TRUE(m.Contains(this->Key(1)));
  EXPECT_FALSE(m.Contains(this->Key(2)));

  EXPECT_FALSE(m.Update(this->Key(2), this->Val(2)));
  EXPECT_FALSE(m.Contains(this->Key(2)));
  EXPECT_TRUE(m.Update(this->Key(1), this->Val(4)));
  EXPECT_TRUE(m.Value(this->Key(1), v));
  EXPECT_EQ(v, this->Val(4));

  // A lookup of a missing key returns false and leaves the destination as it was, so a caller can
  // preload a default.
  auto untouched = this->Val(9);
  EXPECT_FALSE(m.Value(this->Key(3), untouched));
  EXPECT_EQ(untouched, this->Val(9));
  EXPECT_FALSE(m.Erase(this->Key(3)));
  EXPECT_TRUE(m.Erase(this->Key(1)));
  EXPECT_EQ(m.Size(), 0u);
}

TYPED_TEST(PMapContract, StartLoopOnEmptyMap) {
  auto& m = this->map;
  typename TestFixture::K key = this->Key(5);
  typename TestFixture::V value{};
  EXPECT_FALSE(m.GetNext(key, value, false));  // never started
  // StartLoop succeeds with nothing to visit, and the loop counts as running until a GetNext finds
  // no further key and ends it.
  EXPECT_TRUE(m.StartLoop());
  EXPECT_TRUE(m.Looping());
  EXPECT_FALSE(m.GetNext(key, value, false));
  EXPECT_FALSE(m.Looping());
  EXPECT_EQ(key, this->Key(5));
}

TYPED_TEST(PMapContract, LoopReturnsKeysInOrderAndStaysEnded) {
  this->Fill({3, 1, 2});
  auto& m = this->map;
  m.StartLoop();
  EXPECT_EQ(this->Drain(), this->Keys({1, 2, 3}));
  typename TestFixture::K key{};
  typename TestFixture::V value{};
  EXPECT_FALSE(m.GetNext(key, value, false));
  // Key 4 sorts after all the keys returned so far, so a loop that merely remembered its last
  // position would pick it up here.
  m.Insert(this->Key(4), this->Val(4));
  EXPECT_FALSE(m.GetNext(key, value, false));  // still over until the next StartLoop
  m.StartLoop();
  EXPECT_EQ(this->Drain(), this->Keys({1, 2, 3, 4}));
}

// Changes made while a loop runs, before and after the loop has taken its first key.
TYPED_TEST(PMapContract, LoopUnderMutation) {
  using K = typename TestFixture::K;
  using V = typename TestFixture::V;
  // The expected lists follow one rule: StartLoop fixes the keys to visit, and GetNext skips those
  // with no entry at the time of the call. A key added later is therefore not visited, while a
  // listed key that was erased and put back is returned with its new value.
  struct Case {
    const char* name;
    int takeFirst;  // keys taken before the change
    // A plain function pointer takes only lambdas without captures, so the changes get the map as
    // an argument and build keys with Make instead of the fixture's helpers.
    void (*change)(TypeParam&);
    std::initializer_list<int> rest;  // keys the loop then returns
  };
  const Case cases[] = {
      {"erase 2, insert 4",
       0,
       [](TypeParam& m) {
         m.Erase(Make<K>(2));
         m.Insert(Make<K>(4), Make<V>(4));
       },
       {1, 3}},
      {"erase 2, insert 4 after taking 1",
       1,
       [](TypeParam& m) {
         m.Erase(Make<K>(2));
         m.Insert(Make<K>(4), Make<V>(4));
       },
       {3}},
      {"insert 4 ahead", 1, [](TypeParam& m) { m.Insert(Make<K>(4), Make<V>(4)); }, {2, 3}},
      {"insert 0 behind", 1, [](TypeParam& m) { m.Insert(Make<K>(0), Make<V>(0)); }, {2, 3}},
      {"erase taken key", 1, [](TypeParam& m) { m.Erase(Make<K>(1)); }, {2, 3}},
      {"erase next key", 1, [](TypeParam& m) { m.Erase(Make<K>(2)); }, {3}},
      {"erase and reinsert next key",
       1,
       [](TypeParam& m) {
         m.Erase(Make<K>(2));
         m.Insert(Make<K>(2), Make<V>(7));
       },
       {2, 3}},
      {"update next key", 1, [](TypeParam& m) { m.Update(Make<K>(3), Make<V>(8)); }, {2, 3}},
      {"clear", 1, [](TypeParam& m) { m.Clear(); }, {}},
      {"clear, reinsert 3 and 9",
       1,
       [](TypeParam& m) {
         m.Clear();
         // 9 was not in the map at StartLoop, so the loop passes it by. 3 was still ahead and has
         // an entry again, 2 was ahead but stays gone, and 1 had been taken.
         m.Insert(Make<K>(9), Make<V>(9));
         m.Insert(Make<K>(3), Make<V>(3));
       },
       {3}},
      {"erase all ahead then reinsert last",
       0,
       [](TypeParam& m) {
         for (int k : {1, 2, 3}) m.Erase(Make<K>(k));
         m.Insert(Make<K>(3), Make<V>(5));
       },
       {3}},
      {"restart",
       2,
       [](TypeParam& m) {
         // A second StartLoop drops the rest of the running loop and lists the current keys, so 0
         // appears and the two keys already taken come again.
         m.Insert(Make<K>(0), Make<V>(0));
         m.StartLoop();
       },
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& m = this->map;
    // The cases share one map. The first leaves 1, 3 and 4 behind, so without this Clear the next
    // Fill would fail on key 1.
    m.Clear();
    this->Fill({1, 2, 3});
    m.StartLoop();
    K key{};
    V value{};
    for (int i = 0; i < c.takeFirst; ++i) ASSERT_TRUE(m.GetNext(key, value, false));
    c.change(m);
    EXPECT_EQ(this->Drain(), this->Keys(c.rest));
  }
}

TYPED_TEST(PMapContract, SkippedKeyIsLeftInTheDestination) {
  this->Fill({1, 2, 3});
  auto& m = this->map;
  m.StartLoop();
  typename TestFixture::K key{};
  typename TestFixture::V value = this->Val(0);
  ASSERT_TRUE(m.GetNext(key, value, false));
  m.Erase(this->Key(2));
  m.Erase(this->Key(3));
  // Skipped keys are written to the key destination too: the call passes over 2 and 3 and returns
  // false, yet key is 3. The value is written only for an entry that is found, so it is still that
  // of key 1.
  EXPECT_FALSE(m.GetNext(key, value, false));
  EXPECT_EQ(key, this->Key(3));
  EXPECT_EQ(value, this->Val(1));
}

TYPED_TEST(PMapContract, ErasingLoopEmptiesInOrder) {
  this->Fill({5, 2, 8, 1});
  auto& m = this->map;
  m.StartLoop();
  EXPECT_EQ(this->Drain(true), this->Keys({1, 2, 5, 8}));
  EXPECT_EQ(m.Size(), 0u);
}

TYPED_TEST(PMapContract, ClearKeepsTheLoopRunning) {
  this->Fill({1, 2});
  auto& m = this->map;
  m.StartLoop();
  m.Clear();
  EXPECT_TRUE(m.Looping());
  typename TestFixture::K key{};
  typename TestFixture::V value{};
  EXPECT_FALSE(m.GetNext(key, value, false));
  EXPECT_FALSE(m.Looping());
}

// Random changes during loops, against a model that keeps the key list explicitly.
TYPED_TEST(PMapContract, RandomChangesMatchSnapshotModel) {
  using K = typename TestFixture::K;
  using V = typename TestFixture::V;
  auto& m = this->map;
  std::map<K, V> model;
  std::vector<K> modelKeys;  // the rest of the model's iteration
  // Index of the next listed key to try. It only grows during a loop, so a key behind it is done
  // even if its entry is inserted again.
  size_t modelHead = 0;
  bool modelLooping = false;
  // The fixed seed gives the same draws on every run, so the step number in a failure message can
  // be reproduced.
  std::mt19937 rng(1234);
  // With just 24 different keys, calls often hit a present entry, and erased keys return while a
  // loop still lists them.
  auto pick = [&] { return static_cast<int>(rng() % 24); };
  for (int step = 0; step < 20000; ++step) {
    int n = pick();
    K k = Make<K>(n);
    V v = Make<V>(static_cast<int>(rng() % 100));
    // Insert gets two of the nine outcomes and GetNext three. Clear and StartLoop need a second
    // draw, about one step in 72 and one in 27, so that the map can fill up and loops can get far
    // before either happens.
    switch (rng() % 9) {
      case 0:
      case 1:
        ASSERT_EQ(m.Insert(k, v), model.emplace(k, v).second);
        break;
      case 2:
        ASSERT_EQ(m.Erase(k), model.erase(k) == 1);
        break;
      case 3: {
        auto it = model.find(k);
        ASSERT_EQ(m.Update(k, v), it != model.end());
        if (it != model.end()) it->second = v;
        break;
      }
      case 4:
        if (rng() % 8 == 0) {
          m.Clear();
          model.clear();
        }
        break;
      case 5:
        if (rng() % 3 == 0) {
          m.StartLoop();
          modelKeys.clear();
          // std::map walks its keys in ascending order, so the list is already in the order the
          // loop has to return.
          for (const auto& e : model) modelKeys.push_back(e.first);
          modelHead = 0;
          modelLooping = true;
        }
        break;
      default: {
        bool erase = rng() % 4 == 0;
        K gotKey{};
        V gotValue{};
        bool got = m.GetNext(gotKey, gotValue, erase);
        bool expected = false;
        K expectedKey{};
        V expectedValue{};
        if (modelLooping) {
          // The model's own GetNext: it steps through the list until a key still has an entry. The
          // value is read now and not at StartLoop, so updates made during the loop show.
          while (modelHead < modelKeys.size()) {
            expectedKey = modelKeys[modelHead++];
            auto it = model.find(expectedKey);
            if (it == model.end()) continue;
            expected = true;
            expectedValue = it->second;
            if (erase) model.erase(it);
            break;
          }
          // Running out of keys ends the loop until the next StartLoop, even if a listed key is
          // inserted again afterwards.
          if (!expected) modelLooping = false;
        }
        ASSERT_EQ(got, expected) << "step " << step;
        // After a failed call the key destination may hold a skipped key, so key and value are
        // compared only on success.
        if (got) {
          ASSERT_EQ(gotKey, expectedKey);
          ASSERT_EQ(gotValue, expectedValue);
        }
      }
    }
    ASSERT_EQ(m.Size(), model.size());
  }
}

TEST(PMap, KeyOrder) {
  StrMap texts;
  for (const char16_t* k :
       {u"b", u"B", u"ab", u"a", u"\uFFFF", u"\u0100", u"\xD800\xDC00", u"\uE000"})
    texts.Insert(k, u"");
  // The order goes by 16-bit units: the surrogate pair starts with 0xD800 and so comes before
  // 0xE000 and 0xFFFF, though its code point is above both.
  texts.StartLoop();
  std::vector<std::u16string> got;
  std::u16string key;
  while (texts.GetNextKey(key)) got.push_back(key);
  EXPECT_EQ(got, (std::vector<std::u16string>{u"B", u"a", u"ab", u"b", u"\u0100", u"\xD800\xDC00",
                                              u"\uE000", u"\uFFFF"}));
  EXPECT_FALSE(texts.Contains(u"A"));  // case-sensitive

  NumMap numbers;
  // The negative and extreme keys would expose an unsigned comparison, which puts -5 after
  // INT64_MAX, or one that subtracts keys and overflows.
  for (int64_t k : {int64_t{3}, int64_t{-5}, int64_t{0}, INT64_MIN, INT64_MAX})
    numbers.Insert(k, u"");
  std::vector<int64_t> order;
  for (const auto& entry : numbers.Entries()) order.push_back(entry.first);
  EXPECT_EQ(order, (std::vector<int64_t>{INT64_MIN, -5, 0, 3, INT64_MAX}));
}

TEST(PMap, GetNextKeyNeverErases) {
  StrMap m;
  m.Insert(u"x", u"1");
  m.StartLoop();
  std::u16string key;
  EXPECT_TRUE(m.GetNextKey(key));
  EXPECT_EQ(key, u"x");
  EXPECT_FALSE(m.GetNextKey(key));
  EXPECT_TRUE(m.Contains(u"x"));
}

TEST(PMap, CopyKeepsPresentValues) {
  NumMap target, source;
  source.Insert(1, u"x");
  source.Insert(2, u"y");
  target.Insert(2, u"z");
  // Copy merges: key 1 is missing and arrives from the source, while key 2 is present and keeps
  // the target's z.
  target.Copy(source);
  EXPECT_EQ(target.ValueRef(1), u"x");
  EXPECT_EQ(target.ValueRef(2), u"z");
  EXPECT_EQ(target.Size(), 2u);

  uint64_t size = 0;
  // The inserts above left the map dirty. SerializeRef resets the flag, so that the last check can
  // only pass through what Copy does.
  target.SerializeRef(size);
  ASSERT_FALSE(target.Dirty());
  target.Copy(target);  // adds nothing, still marks the map changed
  EXPECT_EQ(target.Size(), 2u);
  EXPECT_TRUE(target.Dirty());
}

TEST(PMap, FirstAndLastKey) {
  NumMap m;
  int64_t key = 42;
  std::u16string value = u"keep";
  EXPECT_FALSE(m.FirstKey(key, value));
  EXPECT_FALSE(m.LastKey(key, value));
  EXPECT_EQ(key, 42);
  EXPECT_EQ(value, u"keep");
  m.Insert(7, u"seven");
  m.Insert(-3, u"minus three");
  EXPECT_TRUE(m.FirstKey(key, value));
  EXPECT_EQ(key, -3);
  EXPECT_EQ(value, u"minus three");
  EXPECT_TRUE(m.LastKey(key, value));
  EXPECT_EQ(key, 7);
  EXPECT_EQ(value, u"seven");
}

TEST(PMap, ValueRefSharesOneEmptyValuePerInstance) {
  NumMap a, b;
  StrMap c, d;
  const std::u16string& emptyA = a.ValueRef(1);
  EXPECT_TRUE(emptyA.empty());
  // Comparing addresses shows that the empty value depends on neither the map object nor the key;
  // comparing contents could not tell one shared object from two empty ones.
  EXPECT_EQ(&emptyA, &b.ValueRef(2));
  EXPECT_EQ(&c.ValueRef(u"x"), &d.ValueRef(u"y"));
  EXPECT_TRUE(c.ValueRef(u"x").empty());
  EXPECT_NE(static_cast<const void*>(&emptyA), static_cast<const void*>(&c.ValueRef(u"x")));

  a.Insert(1, u"one");
  const std::u16string& one = a.ValueRef(1);
  EXPECT_EQ(one, u"one");
  a.Insert(2, u"two");  // other entries do not move it
  EXPECT_EQ(&one, &a.ValueRef(1));
  EXPECT_TRUE(b.ValueRef(1).empty());
}

// The flag that tells SerializeRef to rebuild: every change sets it, failed changes do not.
TEST(PMap, DirtyFlag) {
  NumMap m;
  // A new map counts as dirty though nothing has changed, so its first SerializeRef has to build
  // the result.
  EXPECT_TRUE(m.Dirty());
  uint64_t size = 0;
  auto clean = [&] {
    m.SerializeRef(size);
    ASSERT_FALSE(m.Dirty());
  };
  struct Case {
    const char* name;
    void (*change)(NumMap&);
    bool dirty;
  };
  // Each case starts with entries 1 and 2, so inserting 1 fails and 99 is never found.
  const Case cases[] = {
      {"insert", [](NumMap& x) { x.Insert(9, u"n"); }, true},
      {"failed insert", [](NumMap& x) { x.Insert(1, u"other"); }, false},
      {"erase", [](NumMap& x) { x.Erase(2); }, true},
      {"failed erase", [](NumMap& x) { x.Erase(99); }, false},
      {"update", [](NumMap& x) { x.Update(1, u"u"); }, true},
      {"failed update", [](NumMap& x) { x.Update(99, u"u"); }, false},
      {"clear", [](NumMap& x) { x.Clear(); }, true},
      {"loop without erasing",
       [](NumMap& x) {
         int64_t k;
         std::u16string v;
         x.StartLoop();
         while (x.GetNext(k, v, false)) {
         }
       },
       false},
      {"erasing loop",
       [](NumMap& x) {
         int64_t k;
         std::u16string v;
         x.StartLoop();
         x.GetNext(k, v, true);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.Clear();
    m.Insert(1, u"one");
    m.Insert(2, u"two");
    clean();
    c.change(m);
    EXPECT_EQ(m.Dirty(), c.dirty);
  }
  m.Clear();
  clean();
  m.Clear();  // also on an empty map
  EXPECT_TRUE(m.Dirty());
}

TEST(PMap, NodeTableSharesOwnership) {
  struct Probe {
    explicit Probe(bool* flag) : gone(flag) {}
    bool* gone;
    ~Probe() { *gone = true; }
  };
  bool gone = false;
  {
    PMap<int64_t, std::shared_ptr<Probe>> table;
    auto node = std::make_shared<Probe>(&gone);
    table.Insert(1, node);
    // From here the table holds the only reference, so the node staying alive shows that the table
    // owns a share.
    node.reset();
    EXPECT_FALSE(gone);
    table.StartLoop();
    int64_t k;
    std::shared_ptr<Probe> v;
    ASSERT_TRUE(table.GetNext(k, v, true));
    EXPECT_FALSE(gone);  // the caller's copy holds it
    v.reset();
    // The table still exists at this point, so the node's end shows that neither the erased entry
    // nor the loop kept a reference.
    EXPECT_TRUE(gone);
  }
}

// A Clear during a loop lets go of the values at once, though the loop still has their keys.
TEST(PMap, ClearDuringALoopReleasesTheValues) {
  struct Probe {
    explicit Probe(int* count) : gone(count) {}
    int* gone;
    ~Probe() { ++*gone; }
  };
  // Declared before the table and v so that it outlives both: the Probe inserted last is destroyed
  // with them and still counts itself here.
  int gone = 0;
  PMap<int64_t, std::shared_ptr<Probe>> table;
  for (int64_t k : {1, 2, 3}) table.Insert(k, std::make_shared<Probe>(&gone));
  table.StartLoop();
  int64_t k = 0;
  std::shared_ptr<Probe> v;
  ASSERT_TRUE(table.GetNext(k, v, false));
  // v shares the first value; without this reset that Probe would survive Clear and the count
  // would be 2 instead of 3.
  v.reset();
  table.Clear();
  EXPECT_EQ(gone, 3);
  table.Insert(3, std::make_shared<Probe>(&gone));
  ASSERT_TRUE(table.GetNext(k, v, false));
  EXPECT_EQ(k, 3);
  EXPECT_FALSE(table.GetNext(k, v, false));
  EXPECT_EQ(k, 3);
}

}  // namespace
}  // namespace korvelan
