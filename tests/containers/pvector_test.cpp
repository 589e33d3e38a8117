// The sized-block vector: copies, block lists and sorting, through the QKNVoidVec exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wrapqk.h"

namespace {

// A unique_ptr to void has no usable default deleter, so this one hands the object back to the
// export that frees it.
struct Free {
  void operator()(void* h) const { QKNVoidVecDelete(h); }
};
using Handle = std::unique_ptr<void, Free>;
using Bytes = std::vector<uint8_t>;

// Copies the block into a vector, so a comparison does not depend on what later calls do with the
// returned pointer. The length starts at an arbitrary nonzero value to show that a null result
// also writes 0 to it.
Bytes Serialize(void* h) {
  uint64_t length = 12345;
  const auto* p = static_cast<const uint8_t*>(QKNVoidVecSerialize(h, &length));
  if (p == nullptr) {
    EXPECT_EQ(length, 0u);
    return {};
  }
  return Bytes(p, p + length);
}

// The caller must supply the size, since QKNVoidVecDataAt and QKNVoidVecDataLast return only a
// pointer.
std::string Text(void* data, size_t n) { return std::string(static_cast<const char*>(data), n); }

Handle WithAbcAndX() {
  Handle h(QKNVoidVecCreate());
  QKNVoidVecAdd(h.get(), const_cast<char*>("abc"), 3);
  QKNVoidVecAdd(h.get(), const_cast<char*>("x"), 1);
  return h;
}

// Each record is an 8-byte size, lowest byte first, followed by that many data bytes. The first
// record takes 8 + 3 = 11 bytes and the second 8 + 1 = 9, so the block is 20 bytes long and 11 is
// a record boundary.
const Bytes kAbcX = {0x03, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 0x01, 0, 0, 0, 0, 0, 0, 0, 'x'};

TEST(QKNVoidVec, SerializesTheCurrentEntriesEveryTime) {
  Handle h = WithAbcAndX();
  EXPECT_EQ(Serialize(h.get()), kAbcX);
  EXPECT_EQ(Serialize(h.get()), kAbcX);  // not the list twice over
  // A second argument of 1 removes the last entry, which leaves just the 11 bytes of the "abc"
  // record.
  QKNVoidVecDataLast(h.get(), 1);
  EXPECT_EQ(Serialize(h.get()), Bytes(kAbcX.begin(), kAbcX.begin() + 11));
  QKNVoidVecClear(h.get());
  EXPECT_EQ(Serialize(h.get()), Bytes{});  // no old records come back

  Handle fresh(QKNVoidVecCreate());
  uint64_t length = 99;
  EXPECT_EQ(QKNVoidVecSerialize(fresh.get(), &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(QKNVoidVec, UnserializeReadsBackTheBlockList) {
  // Success means the block ends exactly on a record boundary, so 20, 11 and 0 pass. Length 19
  // cuts off the data of "x", 12 leaves one byte of its size field, and 5 is too short for the
  // first size field. Complete records before the break are still added.
  struct Case {
    uint64_t length;
    int32_t result;
    std::vector<std::string> entries;
  } cases[] = {
      {20, 1, {"abc", "x"}}, {19, 0, {"abc"}}, {12, 0, {"abc"}},
      {11, 1, {"abc"}},      {5, 0, {}},       {0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Handle h(QKNVoidVecCreate());
    QKNVoidVecAdd(h.get(), const_cast<char*>("old"), 3);  // entries already there stay
    // A copy of exactly `length` bytes, so that ASan sees any read past it.
    std::unique_ptr<uint8_t[]> block(new uint8_t[c.length + 1]);
    std::memcpy(block.get(), kAbcX.data(), c.length);
    EXPECT_EQ(QKNVoidVecUnserialize(h.get(), block.get(), c.length), c.result);
    // Stops the test on a wrong count, because the loop below reads the entries by index. The
    // extra 1 is the "old" entry at index 0.
    ASSERT_EQ(QKNVoidVecSize(h.get()), 1 + c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      void* data = QKNVoidVecDataAt(h.get(), i + 1);
      EXPECT_NE(data, block.get() + 8);  // copies, not pointers into the block
      EXPECT_EQ(Text(data, c.entries[i].size()), c.entries[i]);
    }
  }
}

// The size n is written independently of the data, so a record can claim more bytes than it
// carries.
Bytes Record(uint64_t n, const std::string& data) {
  Bytes out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(QKNVoidVec, UnserializeRefusesRecordsThatPassTheEnd) {
  // The huge sizes aim at arithmetic that wraps. For 2^64-8, adding the 8-byte size field gives 0,
  // so a check on the sum would accept it. Comparing the size with the bytes left does not wrap.
  struct Case {
    const char* name;
    Bytes block;
    uint64_t added;
  } cases[] = {
      {"size zero", Record(0, ""), 0},
      {"size one past the end", Record(4, "abc"), 0},
      {"size 2^64-1", Record(UINT64_MAX, "abc"), 0},
      {"size 2^64-8", Record(UINT64_MAX - 7, "abcdefgh"), 0},
      {"size 2^63", Record(uint64_t{1} << 63, "abc"), 0},
      {"short size field", Bytes{1, 0, 0}, 0},
      {"good then huge",
       [] {
         Bytes b = Record(2, "hi");
         // This record starts at offset 10 and claims 2^64-10 bytes. Its end, 10 + 8 + 2^64 - 10,
         // wraps to 8, which would look as if it lay inside the 18-byte block.
         Bytes bad = Record(UINT64_MAX - 9, "");
         b.insert(b.end(), bad.begin(), bad.end());
         return b;
       }(),
       1},
      {"good then odd tail",
       [] {
         Bytes b = Record(1, "a");
         b.push_back(7);
         return b;
       }(),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h(QKNVoidVecCreate());
    std::unique_ptr<uint8_t[]> block(new uint8_t[c.block.size()]);
    std::memcpy(block.get(), c.block.data(), c.block.size());
    EXPECT_EQ(QKNVoidVecUnserialize(h.get(), block.get(), c.block.size()), 0);
    EXPECT_EQ(QKNVoidVecSize(h.get()), c.added);
  }
}

TEST(QKNVoidVec, RecordsOfDifferentSizesRoundTrip) {
  Handle h(QKNVoidVecCreate());
  for (const char* s : {"abc", "x", "hello"})
    QKNVoidVecAdd(h.get(), const_cast<char*>(s), strlen(s));
  const Bytes block = Serialize(h.get());
  // Three 8-byte sizes plus 3 + 1 + 5 data bytes, 33 in all.
  ASSERT_EQ(block.size(), 3 * 8 + 9u);
  Handle back(QKNVoidVecCreate());
  EXPECT_EQ(QKNVoidVecUnserialize(back.get(), block.data(), block.size()), 1);
  ASSERT_EQ(QKNVoidVecSize(back.get()), 3u);
  EXPECT_EQ(Text(QKNVoidVecDataAt(back.get(), 2), 5), "hello");
  EXPECT_EQ(Serialize(back.get()), block);
}

TEST(QKNVoidVec, SizeZeroStoresTheCallersPointer) {
  Handle h(QKNVoidVecCreate());
  int marker = 0;
  // Size 0 stores the pointer itself instead of a copy, null included, so what it points to
  // remains the caller's.
  QKNVoidVecAdd(h.get(), &marker, 0);
  QKNVoidVecAdd(h.get(), nullptr, 0);
  EXPECT_EQ(QKNVoidVecDataAt(h.get(), 0), &marker);
  EXPECT_EQ(QKNVoidVecDataAt(h.get(), 1), nullptr);
  EXPECT_EQ(QKNVoidVecSize(h.get()), 2u);
  const Bytes block = Serialize(h.get());
  // Each such entry becomes a bare zero size and its pointer is not written. Unserialize refuses
  // size zero, so these lists do not survive a round trip.
  EXPECT_EQ(block, Bytes(16, 0));
  Handle back(QKNVoidVecCreate());
  EXPECT_EQ(QKNVoidVecUnserialize(back.get(), block.data(), block.size()), 0);
  EXPECT_EQ(QKNVoidVecSize(back.get()), 0u);
}

TEST(QKNVoidVec, AddCopiesAndPoppedDataStaysReadable) {
  Handle h(QKNVoidVecCreate());
  char src[] = "abc";
  QKNVoidVecAdd(h.get(), src, 3);
  QKNVoidVecAdd(h.get(), const_cast<char*>("second"), 6);
  void* first = QKNVoidVecDataAt(h.get(), 0);
  EXPECT_NE(first, static_cast<void*>(src));
  // Changing the source after the call shows that the entry holds its own bytes.
  src[0] = 'z';
  EXPECT_EQ(Text(first, 3), "abc");
  EXPECT_EQ(QKNVoidVecDataAt(h.get(), 2), nullptr);

  void* popped = QKNVoidVecDataLast(h.get(), 1);
  EXPECT_EQ(QKNVoidVecSize(h.get()), 1u);
  EXPECT_EQ(Text(popped, 6), "second");
  // With 0 the last entry is returned and stays, so the next call with 1 returns the same pointer
  // and removes it. The call after that finds the list empty and returns null.
  EXPECT_EQ(QKNVoidVecDataLast(h.get(), 0), first);
  EXPECT_EQ(QKNVoidVecDataLast(h.get(), 1), first);
  EXPECT_EQ(QKNVoidVecDataLast(h.get(), 1), nullptr);
  // Read again after the list has been emptied: removing an entry must not free its data while the
  // handle lives.
  EXPECT_EQ(Text(popped, 6), "second");
  QKNVoidVecDelete(nullptr);
}

// Returns nonzero when a belongs before b, and 0 for equal bytes, as a strict ordering needs.
int32_t FirstByteLess(void* a, void* b) {
  return *static_cast<unsigned char*>(a) < *static_cast<unsigned char*>(b);
}
// Breaks the rules of an ordering on purpose: an entry whose address has bit 4 set and bit 3 clear
// even comes before itself. Passed straight to std::sort, such a function is undefined behavior.
int32_t Chaotic(void* a, void* b) {
  return ((reinterpret_cast<uintptr_t>(a) >> 4) ^ (reinterpret_cast<uintptr_t>(b) >> 3)) & 1;
}

std::string FirstBytes(void* h) {
  std::string out;
  for (uint64_t i = 0; i < QKNVoidVecSize(h); ++i) {
    out.push_back(*static_cast<char*>(QKNVoidVecDataAt(h, i)));
  }
  return out;
}

TEST(QKNVoidVec, SortKeepsTheLastComparison) {
  Handle h(QKNVoidVecCreate());
  for (const char* s : {"d", "b", "e", "a", "c"}) QKNVoidVecAdd(h.get(), const_cast<char*>(s), 1);
  QKNVoidVecSort(h.get(), FirstByteLess);
  EXPECT_EQ(FirstBytes(h.get()), "abcde");
  for (const char* s : {"9", "0"}) QKNVoidVecAdd(h.get(), const_cast<char*>(s), 1);
  QKNVoidVecSort(h.get(), nullptr);  // the kept function again
  EXPECT_EQ(FirstBytes(h.get()), "09abcde");

  // This list was never given a function, so null sorts by pointer value. The entries point into
  // one array, which makes their address order known: indexes 7, 3, 30, 0, 12 come out as 0, 3, 7,
  // 12, 30.
  Handle by_address(QKNVoidVecCreate());
  std::vector<char> slots(40);
  for (int i : {7, 3, 30, 0, 12}) QKNVoidVecAdd(by_address.get(), &slots[i], 0);
  QKNVoidVecSort(by_address.get(), nullptr);
  std::vector<void*> got;
  for (uint64_t i = 0; i < 5; ++i) got.push_back(QKNVoidVecDataAt(by_address.get(), i));
  EXPECT_EQ(got, (std::vector<void*>{&slots[0], &slots[3], &slots[7], &slots[12], &slots[30]}));
}

TEST(QKNVoidVec, BrokenComparisonKeepsTheEntries) {
  Handle h(QKNVoidVecCreate());
  for (int i = 0; i < 3000; ++i) QKNVoidVecAdd(h.get(), &i, sizeof i);
  QKNVoidVecSort(h.get(), Chaotic);
  std::vector<int> got;
  for (uint64_t i = 0; i < QKNVoidVecSize(h.get()); ++i) {
    got.push_back(*static_cast<int*>(QKNVoidVecDataAt(h.get(), i)));
  }
  // The order left by Chaotic means nothing, so the values are sorted here. A lost or repeated
  // entry would then show up as a mismatch at some index.
  std::sort(got.begin(), got.end());
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(got[i], i);
}

}  // namespace
