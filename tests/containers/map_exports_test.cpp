// The map exports as a C caller sees them, including their results when memory runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "support/failing_new.h"
#include "wrapqk.h"

namespace {

using korvelan::testing::gCountdown;
using korvelan::testing::gTripped;
using namespace std::literals;

// Copies the text into an owning string, so that EXPECT_EQ compares the units and not two
// addresses. The copy ends at the first NUL unit.
std::u16string Text(const char16_t* text) { return text; }

// Reads the whole map through its own loop, so a loop the test had running on that map is
// restarted and run to its end. Every value must fit in 255 units plus the NUL. The last argument
// 0 leaves the entries in the map.
std::map<int64_t, std::u16string> NumContent(void* map) {
  std::map<int64_t, std::u16string> out;
  char16_t buffer[256];
  int64_t key = 0;
  QKNumMapStartLoop(map);
  while (QKNumMapGetNext(map, &key, buffer, 0)) out.emplace(key, buffer);
  return out;
}

// Works as NumContent does, for text keys. The result is a std::map with its own order, so
// comparing two of them says nothing about the order in which the loop gave the keys.
std::map<std::u16string, std::u16string> StrContent(void* map) {
  std::map<std::u16string, std::u16string> out;
  char16_t key[256], value[256];
  QKStrMapStartLoop(map);
  while (QKStrMapGetNext(map, key, value, 0)) out.emplace(key, value);
  return out;
}

// Handles of every family, released at the end of a test.
struct Maps {
  // The handles are made when a `Maps` is declared. The tests that make allocations fail declare
  // it before they arm the countdown, so these creations are not among the allocations that fail.
  void* num = QKNumMapCreate();
  void* other = QKNumMapCreate();
  void* str = QKStrMapCreate();
  void* ptr = QKVoidMapCreate();
  void* strPtr = QKStrVoidMapCreate();
  void* string = QKStringCreate();
  // Because a destructor releases the handles, a test that a failed ASSERT ends early still frees
  // them.
  ~Maps() {
    QKNumMapDelete(num);
    QKNumMapDelete(other);
    QKStrMapDelete(str);
    QKVoidMapDelete(ptr);
    QKStrVoidMapDelete(strPtr);
    QKStringDelete(string);
  }
};

// There is nothing to compare here: the test passes if the four calls return.
TEST(MapExports, DeleteAcceptsNull) {
  QKNumMapDelete(nullptr);
  QKStrMapDelete(nullptr);
  QKVoidMapDelete(nullptr);
  QKStrVoidMapDelete(nullptr);
}

TEST(NumMapExports, InsertValueUpdate) {
  Maps m;
  EXPECT_EQ(QKNumMapInsert(m.num, 7, u"a"), 1);
  EXPECT_EQ(QKNumMapInsert(m.num, 7, u"b"), 0);
  EXPECT_EQ(QKNumMapValueLength(m.num, 7), 1u);
  // The filler shows how much is written: for the one-unit value "a", the unit and its NUL, with
  // the third unit still 'x'. The `sv` literal below keeps the embedded NUL, which a plain C
  // string comparison would stop at.
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(QKNumMapValue(m.num, 7, buffer), 1);
  EXPECT_EQ(std::u16string_view(buffer, 3), u"a\0x"sv);

  // A miss returns 0 and leaves the buffer alone, so it still holds the 'a' of the call before.
  EXPECT_EQ(QKNumMapValue(m.num, 8, buffer), 0);
  EXPECT_EQ(buffer[0], u'a');
  EXPECT_EQ(QKNumMapValueLength(m.num, 8), 0u);
  // Update changes only a key that is present. For an absent key it returns 0 and adds nothing,
  // which the Contains call confirms.
  EXPECT_EQ(QKNumMapUpdate(m.num, 8, u"c"), 0);
  EXPECT_EQ(QKNumMapContains(m.num, 8), 0);
  EXPECT_EQ(QKNumMapUpdate(m.num, 7, u"longer"), 1);
  EXPECT_EQ(Text(QKNumMapValueRef(m.num, 7)), u"longer");
  EXPECT_EQ(QKNumMapErase(m.num, 7), 1);
  EXPECT_EQ(QKNumMapErase(m.num, 7), 0);
  EXPECT_EQ(QKNumMapSize(m.num), 0u);
}

TEST(NumMapExports, ValueRefOfAbsentKeyIsOneSharedEmptyText) {
  Maps m;
  const char16_t* empty = QKNumMapValueRef(m.num, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  // This compares addresses, not texts: two different maps give the same pointer for an absent
  // key.
  EXPECT_EQ(QKNumMapValueRef(m.other, 2), empty);
  const char16_t* strEmpty = QKStrMapValueRef(m.str, u"none");
  ASSERT_NE(strEmpty, nullptr);
  EXPECT_EQ(strEmpty[0], 0);
  // Deleting another map in between must not release the shared empty text, so a map created
  // afterwards still gives the same address.
  QKStrMapDelete(QKStrMapCreate());
  void* later = QKStrMapCreate();
  EXPECT_EQ(QKStrMapValueRef(later, u"x"), strEmpty);
  QKStrMapDelete(later);
}

TEST(NumMapExports, FirstAndLastKey) {
  Maps m;
  // An empty map gives 0, which is also a valid key: after key 0 is inserted the first key is
  // still 0. A caller has to ask for the size to tell the two apart.
  EXPECT_EQ(QKNumMapFirstKey(m.num), 0);
  EXPECT_EQ(QKNumMapLastKey(m.num), 0);
  QKNumMapInsert(m.num, 0, u"zero");
  QKNumMapInsert(m.num, 9, u"nine");
  EXPECT_EQ(QKNumMapFirstKey(m.num), 0);
  EXPECT_EQ(QKNumMapLastKey(m.num), 9);
  // Keys are ordered as signed numbers, so -4 comes before 0.
  QKNumMapInsert(m.num, -4, u"");
  EXPECT_EQ(QKNumMapFirstKey(m.num), -4);
}

TEST(NumMapExports, Copy) {
  Maps m;
  QKNumMapInsert(m.other, 1, u"x");
  QKNumMapInsert(m.other, 2, u"y");
  QKNumMapInsert(m.num, 2, u"z");
  // The first argument is the destination. Key 1 is added from the source, while key 2, present in
  // both, keeps the destination's "z" and does not take "y".
  QKNumMapCopy(m.num, m.other);
  EXPECT_EQ(NumContent(m.num), (std::map<int64_t, std::u16string>{{1, u"x"}, {2, u"z"}}));
  // Copying a map onto itself finds every key already present and changes nothing.
  QKNumMapCopy(m.num, m.num);
  EXPECT_EQ(NumContent(m.num), (std::map<int64_t, std::u16string>{{1, u"x"}, {2, u"z"}}));
}

TEST(NumMapExports, GetNextEndsAndStaysEnded) {
  Maps m;
  QKNumMapInsert(m.num, 1, u"one");
  QKNumMapInsert(m.num, 2, u"two");
  int64_t key = 0;
  char16_t value[8];
  EXPECT_EQ(QKNumMapGetNext(m.num, &key, value, 0), 0);  // not started
  EXPECT_EQ(QKNumMapStartLoop(m.num), 1);
  // The last argument 1 erases the entry as it is returned, so key 1 is gone from the map after
  // this call.
  ASSERT_EQ(QKNumMapGetNext(m.num, &key, value, 1), 1);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(Text(value), u"one");
  // Key 2 is still ahead of the loop when it is erased. The next call passes over it, finds
  // nothing more and returns 0, having written the key but not the value: after a 0 the caller
  // can't rely on `key` being unchanged.
  EXPECT_EQ(QKNumMapErase(m.num, 2), 1);
  EXPECT_EQ(QKNumMapGetNext(m.num, &key, value, 0), 0);
  EXPECT_EQ(key, 2);  // the skipped key was taken
  EXPECT_EQ(Text(value), u"one");
  // A key inserted after the loop has ended does not revive it, although 3 is larger than every
  // key seen so far. Only a new StartLoop makes it reachable.
  QKNumMapInsert(m.num, 3, u"three");
  EXPECT_EQ(QKNumMapGetNext(m.num, &key, value, 0), 0);
  QKNumMapStartLoop(m.num);
  EXPECT_EQ(QKNumMapGetNext(m.num, &key, value, 0), 1);
  EXPECT_EQ(key, 3);
  // Key 1 went with the erasing GetNext and key 2 with Erase, which leaves only key 3.
  EXPECT_EQ(QKNumMapSize(m.num), 1u);
}

TEST(NumMapExports, ValueStrSetsTheStringObject) {
  Maps m;
  QKStringSet(m.string, u"before");
  // A miss leaves the string object with its former text, as it does for a plain buffer.
  EXPECT_EQ(QKNumMapValueStr(m.num, 1, m.string), 0);
  EXPECT_EQ(Text(QKStringGet(m.string)), u"before");
  QKNumMapInsert(m.num, 1, u"stored");
  EXPECT_EQ(QKNumMapValueStr(m.num, 1, m.string), 1);
  EXPECT_EQ(Text(QKStringGet(m.string)), u"stored");
  EXPECT_EQ(QKStringStrLen(m.string), 6u);

  QKStrMapInsert(m.str, u"k", u"text");
  EXPECT_EQ(QKStrMapValueString(m.str, u"absent", m.string), 0);
  EXPECT_EQ(Text(QKStringGet(m.string)), u"stored");
  EXPECT_EQ(QKStrMapValueString(m.str, u"k", m.string), 1);
  EXPECT_EQ(Text(QKStringGet(m.string)), u"text");
}

TEST(NumMapExports, PairStreamAndCachedForm) {
  Maps m;
  QKNumMapInsert(m.num, -1, u"");
  QKNumMapInsert(m.num, 5, u"ab");
  // In 16-bit little-endian units: "-1" NUL, the empty value's NUL, "5" NUL, "ab" NUL, and one
  // closing NUL. That is 3 + 1 + 2 + 3 + 1 = 10 units, or 20 bytes. The empty value still takes
  // its own NUL.
  const std::vector<uint8_t> expected = {0x2D, 0, 0x31, 0, 0,    0, 0, 0, 0x35, 0,
                                         0,    0, 0x61, 0, 0x62, 0, 0, 0, 0,    0};
  ASSERT_EQ(QKNumMapSerializeSize(m.num), 20u);
  std::vector<uint8_t> stream(20);
  QKNumMapSerialize(m.num, stream.data());
  EXPECT_EQ(stream, expected);

  uint64_t size = 0;
  // The cached form is the same stream without the closing NUL unit, hence 18 bytes and not 20.
  // The map owns the memory, so the test never frees it.
  const uint8_t* form = QKNumMapSerializeRef(m.num, &size);
  ASSERT_EQ(size, 18u);
  EXPECT_EQ(std::vector<uint8_t>(form, form + size),
            std::vector<uint8_t>(expected.begin(), expected.end() - 2));
  uint64_t again = 0;
  // With the map unchanged, a second call gives the same address again.
  EXPECT_EQ(QKNumMapSerializeRef(m.num, &again), form);
  EXPECT_EQ(again, 18u);

  // A caller's loop: the stream writers end it, the cached form leaves it running.
  int64_t key = 0;
  char16_t value[4];
  QKNumMapStartLoop(m.num);
  QKNumMapSerializeRef(m.num, &size);
  EXPECT_EQ(QKNumMapGetNext(m.num, &key, value, 0), 1);
  // Only key -1 has been taken, so key 5 would still be due. The 0 that follows therefore comes
  // from the loop having been ended, not from its having run out of keys.
  QKNumMapSerializeSize(m.num);
  EXPECT_EQ(QKNumMapGetNext(m.num, &key, value, 0), 0);
  QKNumMapStartLoop(m.num);
  QKNumMapSerialize(m.num, stream.data());
  EXPECT_EQ(QKNumMapGetNext(m.num, &key, value, 0), 0);

  // The length is given in bytes, not units. The 100 is added to every key read, so -1 becomes 99
  // and 5 becomes 105.
  EXPECT_EQ(QKNumMapUnSerialize(m.other, reinterpret_cast<const char16_t*>(stream.data()),
                                stream.size(), 0, 100, 0),
            1);
  EXPECT_EQ(NumContent(m.other), (std::map<int64_t, std::u16string>{{99, u""}, {105, u"ab"}}));
}

TEST(StrMapExports, ContainsIsCaseSensitive) {
  Maps m;
  EXPECT_EQ(QKStrMapInsert(m.str, u"Key", u"v"), 1);
  EXPECT_EQ(QKStrMapContains(m.str, u"Key"), 1);
  EXPECT_EQ(QKStrMapContains(m.str, u"key"), 0);
  EXPECT_EQ(QKStrMapInsert(m.str, u"Key", u"w"), 0);
  EXPECT_EQ(QKStrMapUpdate(m.str, u"key", u"w"), 0);
  EXPECT_EQ(QKStrMapUpdate(m.str, u"Key", u"w"), 1);
  EXPECT_EQ(QKStrMapValueLength(m.str, u"Key"), 1u);
  char16_t value[4];
  EXPECT_EQ(QKStrMapValue(m.str, u"Key", value), 1);
  EXPECT_EQ(Text(value), u"w");
  EXPECT_EQ(QKStrMapErase(m.str, u"key"), 0);
  EXPECT_EQ(QKStrMapErase(m.str, u"Key"), 1);
  EXPECT_EQ(QKStrMapSize(m.str), 0u);
}

TEST(StrMapExports, GetNextWithNullBuffersStillAdvancesAndErases) {
  Maps m;
  // The loop goes by code unit, not alphabetically without regard to case: 'B' is 0x42 and 'a' is
  // 0x61, so the order is "B", "a", "ab", "b".
  for (const char16_t* k : {u"b", u"B", u"ab", u"a"}) QKStrMapInsert(m.str, k, u"v");
  QKStrMapStartLoop(m.str);
  // Null buffers only mean that nothing is copied out. The call still moves on, and with the last
  // argument 1 it still erases "B", which is why "B" is missing from the content checked at the
  // end.
  ASSERT_EQ(QKStrMapGetNext(m.str, nullptr, nullptr, 1), 1);  // "B"
  char16_t key[4];
  ASSERT_EQ(QKStrMapGetNextKey(m.str, key), 1);
  EXPECT_EQ(Text(key), u"a");
  ASSERT_EQ(QKStrMapGetNextKey(m.str, nullptr), 1);  // "ab"
  char16_t value[4] = {u'?', 0};
  ASSERT_EQ(QKStrMapGetNext(m.str, key, value, 0), 1);
  EXPECT_EQ(Text(key), u"b");
  EXPECT_EQ(QKStrMapGetNext(m.str, key, value, 0), 0);
  EXPECT_EQ(Text(key), u"b");  // untouched after 0
  EXPECT_EQ(StrContent(m.str),
            (std::map<std::u16string, std::u16string>{{u"a", u"v"}, {u"ab", u"v"}, {u"b", u"v"}}));
}

// A callback for QKStrMapUnSerializeEx that edits both texts in place without changing their
// lengths. Only a to z are changed, by the distance 32 between the two cases: 'k' (107) becomes
// 'K' (75).
void Upper(char16_t* key, char16_t* value) {
  for (char16_t* p : {key, value})
    for (; *p != 0; ++p)
      if (*p >= u'a' && *p <= u'z') *p = static_cast<char16_t>(*p - 32);
}

TEST(StrMapExports, PairStreamRoundTrip) {
  Maps m;
  QKStrMapInsert(m.str, u"k", u"value");
  QKStrMapInsert(m.str, u"", u"");
  uint64_t size = QKStrMapSerializeSize(m.str);
  // In units: 2 for the empty key and empty value, which are just their NULs, 8 for "k" and
  // "value" with theirs, and 1 for the closing NUL. Two bytes each make 22.
  ASSERT_EQ(size, 2u * (2 + 8 + 1));
  std::vector<char16_t> stream(size / 2);
  QKStrMapSerialize(m.str, stream.data());
  // The empty key sorts first, so the stream opens with two NULs. A reader must not take a leading
  // empty key for the end of the stream, or the "k" pair would be lost.
  EXPECT_EQ(std::u16string_view(stream.data(), stream.size()), u"\0\0k\0value\0\0"sv);

  void* back = QKStrMapCreate();
  QKStrMapInsert(back, u"old", u"gone");
  // Reading a stream replaces what the map held: "old" is gone afterwards, since the content
  // equals that of the source map.
  QKStrMapUnSerialize(back, stream.data(), size);
  EXPECT_EQ(StrContent(back), StrContent(m.str));
  QKStrMapUnSerializeEx(back, stream.data(), size, Upper);
  EXPECT_EQ(StrContent(back),
            (std::map<std::u16string, std::u16string>{{u"", u""}, {u"K", u"VALUE"}}));
  // A null callback is accepted and the texts are stored as they are. Getting the lower-case texts
  // back also shows that the callback's edits in the call before did not reach the caller's
  // stream.
  QKStrMapUnSerializeEx(back, stream.data(), size, nullptr);
  EXPECT_EQ(StrContent(back), StrContent(m.str));
  QKStrMapDelete(back);
}

// Ends the value after its sixth unit, inside the stored text.
void CutValueAtSix(char16_t*, char16_t* value) { value[6] = 0; }

TEST(StrMapExports, TextWithANulUnitIsCopiedUpToItThenPadded) {
  Maps m;
  const std::u16string_view stream = u"k\0abcdefghij\0\0"sv;
  QKStrMapUnSerializeEx(m.str, stream.data(), stream.size() * 2, CutValueAtSix);
  // The callback put a NUL where 'g' stood, but the stored length remains 10. A caller must size
  // its buffer by this length plus one, not by where the text appears to end.
  ASSERT_EQ(QKStrMapValueLength(m.str, u"k"), 10u);
  std::u16string buffer(12, u'?');
  ASSERT_EQ(QKStrMapValue(m.str, u"k", buffer.data()), 1);
  // Six units are copied, then NULs fill up to the stored length of 10 and one more ends the text,
  // 11 units in all. 'h', 'i' and 'j' do not come through, and the twelfth unit is untouched.
  EXPECT_EQ(buffer, u"abcdef\0\0\0\0\0?"s);
  std::fill(buffer.begin(), buffer.end(), u'?');
  QKStrMapStartLoop(m.str);
  ASSERT_EQ(QKStrMapGetNext(m.str, nullptr, buffer.data(), 0), 1);
  EXPECT_EQ(buffer, u"abcdef\0\0\0\0\0?"s);
  EXPECT_EQ(Text(QKStrMapValueRef(m.str, u"k")), u"abcdef");
}

TEST(VoidMapExports, StoresThePointerFoundAtTheAddress) {
  Maps m;
  int a = 1, b = 2;
  void* pa = &a;
  void* pb = &b;
  // The argument is the address of a pointer variable. The map keeps the pointer found there, so
  // the value read back is `&a`, not `&pa`.
  EXPECT_EQ(QKVoidMapInsert(m.ptr, 10, &pa), 1);
  EXPECT_EQ(QKVoidMapInsert(m.ptr, 10, &pb), 0);
  void* got = nullptr;
  EXPECT_EQ(QKVoidMapValue(m.ptr, 10, &got), 1);
  EXPECT_EQ(got, &a);
  // A miss returns 0 and leaves `got` as the earlier hit set it.
  EXPECT_EQ(QKVoidMapValue(m.ptr, 11, &got), 0);
  EXPECT_EQ(got, &a);
  EXPECT_EQ(QKVoidMapContains(m.ptr, 10), 1);
  EXPECT_EQ(QKVoidMapInsert(m.ptr, -3, &pb), 1);

  int64_t key = 0;
  EXPECT_EQ(QKVoidMapStartLoop(m.ptr), 1);
  ASSERT_EQ(QKVoidMapGetNext(m.ptr, &key, &got, 1), 1);
  EXPECT_EQ(key, -3);
  EXPECT_EQ(got, &b);
  ASSERT_EQ(QKVoidMapGetNext(m.ptr, &key, &got, 0), 1);
  EXPECT_EQ(key, 10);
  EXPECT_EQ(QKVoidMapGetNext(m.ptr, &key, &got, 0), 0);
  EXPECT_EQ(QKVoidMapErase(m.ptr, 10), 1);
  // Key -3 was already removed by the GetNext call that had 1 as its last argument, so there is
  // nothing left to erase.
  EXPECT_EQ(QKVoidMapErase(m.ptr, -3), 0);
  QKVoidMapInsert(m.ptr, 1, &pa);
  QKVoidMapClear(m.ptr);
  EXPECT_EQ(QKVoidMapContains(m.ptr, 1), 0);
  EXPECT_EQ(a, 1);  // never touched
}

TEST(StrVoidMapExports, GetNextWritesOnlyOnSuccess) {
  Maps m;
  int a = 0;
  void* pa = &a;
  void* none = nullptr;
  EXPECT_EQ(QKStrVoidMapInsert(m.strPtr, u"beta", &pa), 1);
  // A null pointer can be stored like any other. A null result is therefore not a sign of a
  // missing key; only the return value tells.
  EXPECT_EQ(QKStrVoidMapInsert(m.strPtr, u"Alpha", &none), 1);
  EXPECT_EQ(QKStrVoidMapInsert(m.strPtr, u"beta", &none), 0);
  EXPECT_EQ(QKStrVoidMapSize(m.strPtr), 2u);
  // `&m` serves as a marker that no entry holds, so a write to `got` can be told from no write.
  void* got = &m;
  EXPECT_EQ(QKStrVoidMapValue(m.strPtr, u"Beta", &got), 0);
  EXPECT_EQ(QKStrVoidMapValue(m.strPtr, u"beta", &got), 1);
  EXPECT_EQ(got, &a);

  char16_t key[8] = {u'?', 0};
  EXPECT_EQ(QKStrVoidMapStartLoop(m.strPtr), 1);
  ASSERT_EQ(QKStrVoidMapGetNext(m.strPtr, key, &got, 0), 1);
  // 'A' (0x41) sorts before 'b' (0x62), so "Alpha" comes first although it was inserted second.
  EXPECT_EQ(Text(key), u"Alpha");
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(QKStrVoidMapGetNext(m.strPtr, nullptr, &got, 1), 1);
  EXPECT_EQ(got, &a);
  got = &m;
  EXPECT_EQ(QKStrVoidMapGetNext(m.strPtr, key, &got, 0), 0);
  EXPECT_EQ(got, &m);
  EXPECT_EQ(Text(key), u"Alpha");
  EXPECT_EQ(QKStrVoidMapContains(m.strPtr, u"beta"), 0);
  EXPECT_EQ(QKStrVoidMapErase(m.strPtr, u"Alpha"), 1);
  QKStrVoidMapClear(m.strPtr);
  EXPECT_EQ(QKStrVoidMapSize(m.strPtr), 0u);
}

// Longer than the short-string buffer, so that copying one allocates.
constexpr const char16_t* kLong = u"a value long enough to need the heap";

// Builds a stream as the number map reads it: the keys "1", "2" and "3", each followed by its NUL,
// the long value and another NUL, and then one closing NUL.
std::vector<char16_t> LongStream() {
  std::vector<char16_t> s;
  for (const char16_t* part : {u"1", kLong, u"2", kLong, u"3", kLong}) {
    s.insert(s.end(), part, part + std::char_traits<char16_t>::length(part));
    s.push_back(0);
  }
  s.push_back(0);
  return s;
}

// Built once, before any test runs, so that its own allocations are not counted while a call under
// test has the countdown armed.
const std::vector<char16_t> kLongStream = LongStream();

// `setup` runs before the countdown is armed and `check` after it is disarmed, so `call` is the
// only part in which an allocation can fail.
struct OomCase {
  const char* name;
  void (*setup)(Maps&);
  int64_t (*call)(Maps&);  // the export's result, pointers as 0 (null) or 1
  int64_t failure;
  void (*check)(Maps&);  // the state after a failed call
};

void NoCheck(Maps&) {}

void OneEntryNum(Maps& m) { QKNumMapInsert(m.num, 1, u"x"); }
void OneEntryStr(Maps& m) { QKStrMapInsert(m.str, u"the first of the keys", u"x"); }
void StillOneEntryNum(Maps& m) {
  EXPECT_EQ(NumContent(m.num), (std::map<int64_t, std::u16string>{{1, u"x"}}));
}
void StillOneEntryStr(Maps& m) {
  EXPECT_EQ(StrContent(m.str),
            (std::map<std::u16string, std::u16string>{{u"the first of the keys", u"x"}}));
}
// A read that failed part way kept a prefix of the stream's pairs.
void PrefixOfLongStream(Maps& m) {
  auto content = NumContent(m.num);
  // Keys must run 1, 2, 3 without a gap: {1, 2} or an empty map passes, {1, 3} fails at 3. Since
  // every value must be the long one, the entry "x" from the setup must also be gone.
  int64_t expected = 1;
  for (const auto& [key, value] : content) {
    EXPECT_EQ(key, expected++);
    EXPECT_EQ(value, kLong);
  }
}

TEST(MapExports, AllocationFailureGivesTheFailureResult) {
  const OomCase cases[] = {
      {"QKNumMapCreate", NoCheck,
       [](Maps&) -> int64_t {
         void* h = QKNumMapCreate();
         // Delete is called in either case; after a failed creation the handle is null, which
         // Delete accepts.
         QKNumMapDelete(h);
         return h != nullptr;
       },
       0, NoCheck},
      {"QKNumMapInsert", OneEntryNum,
       [](Maps& m) -> int64_t { return QKNumMapInsert(m.num, 2, kLong); }, 0, StillOneEntryNum},
      {"QKNumMapUpdate", OneEntryNum,
       [](Maps& m) -> int64_t { return QKNumMapUpdate(m.num, 1, kLong); }, 0, StillOneEntryNum},
      {"QKNumMapValueStr", [](Maps& m) { QKNumMapInsert(m.num, 1, kLong); },
       [](Maps& m) -> int64_t { return QKNumMapValueStr(m.num, 1, m.string); }, 0,
       [](Maps& m) { EXPECT_EQ(QKStringStrLen(m.string), 0u); }},
      {"QKNumMapSerializeRef", OneEntryNum,
       [](Maps& m) -> int64_t {
         uint64_t size = 0;
         return QKNumMapSerializeRef(m.num, &size) != nullptr;
       },
       0, StillOneEntryNum},
      {"QKNumMapUnSerialize", OneEntryNum,
       [](Maps& m) -> int64_t {
         // The stream holds 16-bit units and the call takes bytes, hence the factor of 2.
         return QKNumMapUnSerialize(m.num, kLongStream.data(), kLongStream.size() * 2, 0, 0, 0);
       },
       0, PrefixOfLongStream},
      {"QKStrMapCreate", NoCheck,
       [](Maps&) -> int64_t {
         void* h = QKStrMapCreate();
         QKStrMapDelete(h);
         return h != nullptr;
       },
       0, NoCheck},
      {"QKStrMapInsert", OneEntryStr,
       [](Maps& m) -> int64_t { return QKStrMapInsert(m.str, kLong, kLong); }, 0, StillOneEntryStr},
      {"QKStrVoidMapCreate", NoCheck,
       [](Maps&) -> int64_t {
         void* h = QKStrVoidMapCreate();
         QKStrVoidMapDelete(h);
         return h != nullptr;
       },
       0, NoCheck},
      {"QKVoidMapInsert", NoCheck,
       [](Maps& m) -> int64_t {
         void* p = &m;
         return QKVoidMapInsert(m.ptr, 1, &p);
       },
       0, [](Maps& m) { EXPECT_EQ(QKVoidMapContains(m.ptr, 1), 0); }},
  };
  for (const OomCase& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    // Each round lets the allocation at the next position fail: n = 0 the first, n = 1 the second,
    // and so on, until the call completes without reaching it. This walks through every point at
    // which the call can run out of memory.
    for (long n = 0; n < 1000; ++n) {
      // A fresh set of maps for each round, so that what a failed call left behind does not affect
      // the next one.
      Maps m;
      c.setup(m);
      gCountdown = n;
      gTripped = false;
      int64_t result = c.call(m);
      // Disarmed before the expectations, since gtest and the checks allocate memory themselves.
      gCountdown = -1;
      if (!gTripped) break;  // the n-th allocation was never reached: the call succeeded
      ++failures;
      EXPECT_EQ(result, c.failure) << "allocation " << n;
      c.check(m);
    }
    // Without this, a case whose call never allocates would leave the loop in its first round and
    // pass with nothing tested.
    EXPECT_GT(failures, 0) << "the call allocates nothing";
  }
}

// Clear cannot fail: during a loop too (after one key was taken, so that the loop has keys left),
// with every allocation failing, it empties the map, and the loop skips the keys it had left
// unless they come back before their turn.
TEST(MapExports, ClearAllocatesNothingEvenDuringALoop) {
  struct Case {
    const char* name;
    void (*fill)(Maps&);  // keys 1, 2, 3 (as numbers or texts), a loop started, key 1 taken
    void (*clear)(Maps&);
    void (*reinsert2)(Maps&);
    int64_t (*size)(Maps&);  // -1 where the family has no Size
    int32_t (*next)(Maps&);  // GetNext; the key taken, as a number, in `gotKey`
  };
  // Both variables are static because the table holds plain function pointers: only a lambda
  // without captures converts to one, and such a lambda can still use static variables.
  static int64_t gotKey;
  static void* value;
  const Case cases[] = {
      {"QKNumMapClear",
       [](Maps& m) {
         for (int64_t k : {1, 2, 3}) QKNumMapInsert(m.num, k, kLong);
         QKNumMapStartLoop(m.num);
         char16_t buffer[64];
         QKNumMapGetNext(m.num, &gotKey, buffer, 0);
       },
       [](Maps& m) { QKNumMapClear(m.num); }, [](Maps& m) { QKNumMapInsert(m.num, 2, kLong); },
       [](Maps& m) { return static_cast<int64_t>(QKNumMapSize(m.num)); },
       [](Maps& m) {
         char16_t buffer[64];
         return QKNumMapGetNext(m.num, &gotKey, buffer, 0);
       }},
      {"QKStrMapClear",
       [](Maps& m) {
         for (const char16_t* k : {u"1", u"2", u"3"}) QKStrMapInsert(m.str, k, kLong);
         QKStrMapStartLoop(m.str);
         QKStrMapGetNextKey(m.str, nullptr);
       },
       [](Maps& m) { QKStrMapClear(m.str); }, [](Maps& m) { QKStrMapInsert(m.str, u"2", kLong); },
       [](Maps& m) { return static_cast<int64_t>(QKStrMapSize(m.str)); },
       [](Maps& m) {
         char16_t key[64], buffer[64];
         int32_t got = QKStrMapGetNext(m.str, key, buffer, 0);
         // The keys here are single digits, so the first unit less '0' gives the number: "2"
         // becomes 2.
         if (got != 0) gotKey = key[0] - u'0';
         return got;
       }},
      {"QKVoidMapClear",
       [](Maps& m) {
         for (int64_t k : {1, 2, 3}) QKVoidMapInsert(m.ptr, k, &value);
         QKVoidMapStartLoop(m.ptr);
         void* got = nullptr;
         QKVoidMapGetNext(m.ptr, &gotKey, &got, 0);
       },
       [](Maps& m) { QKVoidMapClear(m.ptr); }, [](Maps& m) { QKVoidMapInsert(m.ptr, 2, &value); },
       [](Maps& m) -> int64_t { return QKVoidMapContains(m.ptr, 1) + QKVoidMapContains(m.ptr, 3); },
       [](Maps& m) {
         void* got = nullptr;
         return QKVoidMapGetNext(m.ptr, &gotKey, &got, 0);
       }},
      {"QKStrVoidMapClear",
       [](Maps& m) {
         for (const char16_t* k : {u"1", u"2", u"3"}) QKStrVoidMapInsert(m.strPtr, k, &value);
         QKStrVoidMapStartLoop(m.strPtr);
         void* got = nullptr;
         QKStrVoidMapGetNext(m.strPtr, nullptr, &got, 0);
       },
       [](Maps& m) { QKStrVoidMapClear(m.strPtr); },
       [](Maps& m) { QKStrVoidMapInsert(m.strPtr, u"2", &value); },
       [](Maps& m) { return static_cast<int64_t>(QKStrVoidMapSize(m.strPtr)); },
       [](Maps& m) {
         char16_t key[64];
         void* got = nullptr;
         int32_t got1 = QKStrVoidMapGetNext(m.strPtr, key, &got, 0);
         if (got1 != 0) gotKey = key[0] - u'0';
         return got1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass leaves the map empty, so the loop must give nothing. The second puts key 2
    // back after Clear, so the loop must give 2 and then stop, since 3 is still absent.
    for (bool reinsert : {false, true}) {
      Maps m;
      c.fill(m);
      gCountdown = 0;  // the first allocation would fail
      gTripped = false;
      c.clear(m);
      gCountdown = -1;
      EXPECT_FALSE(gTripped) << "Clear allocated";
      EXPECT_EQ(c.size(m), 0);
      if (reinsert) {
        c.reinsert2(m);
        // Reset so that the comparison with 2 can only succeed through a key written by this call.
        gotKey = 0;
        ASSERT_EQ(c.next(m), 1) << "a key left in the loop and inserted again is returned";
        EXPECT_EQ(gotKey, 2);
      }
      EXPECT_EQ(c.next(m), 0);
      EXPECT_EQ(c.next(m), 0) << "the loop is over";
    }
  }
}

// Runs `call` with every allocation failing and expects it to allocate nothing; its result.
template <class Call>
auto Bare(Call call) {
  // The destructor runs after `call()` has produced its result, so the check and the disarming
  // need no local copy of that result. `Bare` can then also wrap a call that returns nothing.
  struct Restore {
    ~Restore() {
      EXPECT_FALSE(gTripped) << "allocated";
      gCountdown = -1;
    }
  };
  gCountdown = 0;
  gTripped = false;
  Restore restore;
  return call();
}

// Where a 0 (or a size, or a stream) would pass for an answer, the export allocates nothing:
// with every allocation failing, each gives the answer, and a loop it ends stays ended.
TEST(MapExports, AnswersThatAFailureCouldFakeNeedNoAllocation) {
  struct Case {
    const char* name;
    void (*setup)(Maps&);
    void (*call)(Maps&);  // checks what the export gives
  };
  // Three long keys (copying one allocates).
  static const std::u16string kKeys[] = {std::u16string(kLong) + u"1", std::u16string(kLong) + u"2",
                                         std::u16string(kLong) + u"3"};
  static void* value;
  // The keys in a text map, a loop over them started and the first key taken.
  auto strLoop = [](Maps& m) {
    for (const auto& k : kKeys) QKStrMapInsert(m.str, k.c_str(), kLong);
    QKStrMapStartLoop(m.str);
    QKStrMapGetNextKey(m.str, nullptr);
  };
  const Case cases[] = {
      {"QKStrMapGetNext", strLoop,
       [](Maps& m) {
         char16_t key[64], buffer[64];
         ASSERT_EQ(Bare([&] { return QKStrMapGetNext(m.str, key, buffer, 1); }), 1);
         EXPECT_EQ(Text(key), kKeys[1]);
         EXPECT_EQ(Text(buffer), kLong);
         ASSERT_EQ(Bare([&] { return QKStrMapGetNextKey(m.str, key); }), 1);
         EXPECT_EQ(Text(key), kKeys[2]);
         EXPECT_EQ(Bare([&] { return QKStrMapGetNext(m.str, key, buffer, 0); }), 0);
         EXPECT_EQ(Bare([&] { return QKStrMapGetNextKey(m.str, key); }), 0)
             << "once 0, keeps returning 0";
         // Of the three keys only the second was taken with the erasing argument.
         EXPECT_EQ(QKStrMapSize(m.str), 2u);
       }},
      {"QKStrVoidMapGetNext",
       [](Maps& m) {
         for (const auto& k : kKeys) QKStrVoidMapInsert(m.strPtr, k.c_str(), &value);
         QKStrVoidMapStartLoop(m.strPtr);
       },
       [](Maps& m) {
         char16_t key[64];
         void* got = nullptr;
         // The keys differ only in their last digit, so their order in the array is also the order
         // of the loop.
         for (const auto& k : kKeys) {
           ASSERT_EQ(Bare([&] { return QKStrVoidMapGetNext(m.strPtr, key, &got, 0); }), 1);
           EXPECT_EQ(Text(key), k);
           EXPECT_EQ(got, value);
         }
         EXPECT_EQ(Bare([&] { return QKStrVoidMapGetNext(m.strPtr, key, &got, 0); }), 0);
         EXPECT_EQ(Bare([&] { return QKStrVoidMapGetNext(m.strPtr, key, &got, 0); }), 0);
       }},
      {"QKStrMapErase ahead of a running loop", strLoop,
       [](Maps& m) {
         EXPECT_EQ(Bare([&] { return QKStrMapErase(m.str, kKeys[1].c_str()); }), 1);
         // The second erase returns 0 because the key is really gone. With allocations failing in
         // both calls, the pair shows that the 1 and the 0 are true answers.
         EXPECT_EQ(Bare([&] { return QKStrMapErase(m.str, kKeys[1].c_str()); }), 0);
         EXPECT_EQ(QKStrMapSize(m.str), 2u);
         char16_t key[64];
         ASSERT_EQ(Bare([&] { return QKStrMapGetNextKey(m.str, key); }), 1);
         EXPECT_EQ(Text(key), kKeys[2]) << "the erased key is skipped";
         EXPECT_EQ(Bare([&] { return QKStrMapGetNextKey(m.str, key); }), 0);
       }},
      {"QKNumMapErase ahead of a running loop",
       [](Maps& m) {
         for (int64_t k : {1, 2, 3}) QKNumMapInsert(m.num, k, kLong);
         QKNumMapStartLoop(m.num);
       },
       [](Maps& m) {
         EXPECT_EQ(Bare([&] { return QKNumMapErase(m.num, 1); }), 1);  // the loop's next key
         // With 1 and 3 erased, the loop must skip the first key it had due, give 2, and then end
         // without giving 3.
         EXPECT_EQ(Bare([&] { return QKNumMapErase(m.num, 3); }), 1);
         int64_t key = 0;
         char16_t buffer[64];
         ASSERT_EQ(Bare([&] { return QKNumMapGetNext(m.num, &key, buffer, 0); }), 1);
         EXPECT_EQ(key, 2);
         EXPECT_EQ(Bare([&] { return QKNumMapGetNext(m.num, &key, buffer, 0); }), 0);
         EXPECT_EQ(QKNumMapSize(m.num), 1u);
       }},
      {"QKVoidMapErase and QKStrVoidMapErase ahead of a running loop",
       [](Maps& m) {
         for (int64_t k : {1, 2}) QKVoidMapInsert(m.ptr, k, &value);
         for (const auto& k : kKeys) QKStrVoidMapInsert(m.strPtr, k.c_str(), &value);
         QKVoidMapStartLoop(m.ptr);
         QKStrVoidMapStartLoop(m.strPtr);
       },
       [](Maps& m) {
         EXPECT_EQ(Bare([&] { return QKVoidMapErase(m.ptr, 2); }), 1);
         EXPECT_EQ(QKVoidMapContains(m.ptr, 2), 0);
         EXPECT_EQ(Bare([&] { return QKStrVoidMapErase(m.strPtr, kKeys[2].c_str()); }), 1);
         EXPECT_EQ(QKStrVoidMapSize(m.strPtr), 2u);
       }},
      {"QKStrMapSerializeSize and QKStrMapSerialize", strLoop,
       [](Maps& m) {
         const uint64_t size = Bare([&] { return QKStrMapSerializeSize(m.str); });
         // One pair takes a 37-unit key, its NUL, a 36-unit value and its NUL, 75 units. Three
         // pairs and the closing NUL make 226 units, or 452 bytes.
         const uint64_t pair = kKeys[0].size() + 1 + std::u16string_view(kLong).size() + 1;
         EXPECT_EQ(size, 2 * (1 + 3 * pair));
         EXPECT_EQ(Bare([&] { return QKStrMapGetNextKey(m.str, nullptr); }), 0)
             << "the caller's loop has ended";
         std::vector<char16_t> stream(size / 2, u'?');
         // SerializeSize has already ended the first loop. A new one is started so that the next 0
         // shows that Serialize ends a loop as well.
         QKStrMapStartLoop(m.str);
         Bare([&] { return QKStrMapSerialize(m.str, stream.data()); });
         EXPECT_EQ(Bare([&] { return QKStrMapGetNextKey(m.str, nullptr); }), 0)
             << "the caller's loop has ended";
         void* back = QKStrMapCreate();
         QKStrMapUnSerialize(back, stream.data(), size);
         EXPECT_EQ(QKStrMapSize(back), 3u);
         EXPECT_EQ(StrContent(back), StrContent(m.str));
         QKStrMapDelete(back);
       }},
      {"QKNumMapSerializeSize and QKNumMapSerialize",
       [](Maps& m) {
         // Keys of different written lengths, one with a sign and one with 13 digits, so that
         // turning numbers into text is also shown to need no allocation.
         for (int64_t k : {int64_t{-1}, int64_t{5}, int64_t{1234567890123}})
           QKNumMapInsert(m.num, k, kLong);
         QKNumMapStartLoop(m.num);
       },
       [](Maps& m) {
         const uint64_t size = Bare([&] { return QKNumMapSerializeSize(m.num); });
         std::vector<char16_t> stream(size / 2, u'?');
         Bare([&] { return QKNumMapSerialize(m.num, stream.data()); });
         int64_t key = 0;
         char16_t buffer[64];
         EXPECT_EQ(Bare([&] { return QKNumMapGetNext(m.num, &key, buffer, 0); }), 0)
             << "the caller's loop has ended";
         // The key offset is 0 here, so the keys come back unchanged and the two maps can be
         // compared directly.
         EXPECT_EQ(QKNumMapUnSerialize(m.other, stream.data(), size, 0, 0, 0), 1);
         EXPECT_EQ(NumContent(m.other), NumContent(m.num));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own maps. A failed ASSERT inside `call` returns only from that lambda, so
    // the remaining cases still run.
    Maps m;
    c.setup(m);
    c.call(m);
  }
}

}  // namespace
