// The pair stream of the text maps, the cached form of the number-keyed map, and the readers'
// handling of malformed input. Streams live in exactly sized heap buffers, so that a read past
// the given size shows up under AddressSanitizer.
#include "containers/map_serial.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "containers/pmap.h"

namespace korvelan {
namespace {

using namespace std::literals;
using Bytes = std::vector<uint8_t>;

// Little-endian bytes of `units`.
Bytes ToBytes(std::u16string_view units) {
  // The length comes from the view, not from a terminator, so NUL units inside a stream and at its
  // end are converted like the rest.
  Bytes out(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    // Low byte first, whatever the host's byte order: U+00E9 becomes E9 00.
    out[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  return out;
}

// The number-keyed example map {-1 -> "", 5 -> "ab"} and its stream.
const Bytes kExampleStream = {0x2D, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x35, 0x00,
                              0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00};

void FillExample(NumMap& map) {
  map.Insert(-1, u"");
  map.Insert(5, u"ab");
}

// Copying into a std::map makes the comparison independent of the order of Entries(). That order
// is checked where streams are compared byte for byte.
std::map<int64_t, std::u16string> Content(const NumMap& map) {
  return {map.Entries().begin(), map.Entries().end()};
}
std::map<std::u16string, std::u16string> Content(const StrMap& map) {
  return {map.Entries().begin(), map.Entries().end()};
}

// WritePairStream gets no size, so the buffer must come from PairStreamSize of the same, unchanged
// map. The map is taken by non-const reference because both calls disturb its running iteration.
template <class Map>
Bytes Stream(Map& map) {
  Bytes out(PairStreamSize(map));
  WritePairStream(map, out.data());
  return out;
}

TEST(PairStream, ExampleMapIsByteExact) {
  NumMap map;
  FillExample(map);
  // A pair takes 2 * (key units + 1 + value units + 1) bytes: "-1" with "" takes 8, "5" with "ab"
  // takes 10, and the closing NUL unit adds 2.
  EXPECT_EQ(PairStreamSize(map), 20u);
  EXPECT_EQ(Stream(map), kExampleStream);

  // No alignment is assumed.
  Bytes shifted(21);
  WritePairStream(map, shifted.data() + 1);
  EXPECT_EQ(Bytes(shifted.begin() + 1, shifted.end()), kExampleStream);
}

TEST(PairStream, TextKeysAreWrittenAsStored) {
  // "b" goes in first but "B" must come out first, as 0x42 sorts before 0x62. The keys are neither
  // case-folded nor kept in insertion order. The pairs take 3 and 4 units, and the end one more.
  StrMap map;
  map.Insert(u"b", u"\u00E9");
  map.Insert(u"B", u"");
  EXPECT_EQ(PairStreamSize(map), 2u * (3 + 4 + 1));
  EXPECT_EQ(Stream(map), ToBytes(u"B\0\0b\0\u00E9\0\0"sv));
}

TEST(PairStream, EmptyMap) {
  NumMap numbers;
  StrMap texts;
  EXPECT_EQ(Stream(numbers), (Bytes{0, 0}));
  EXPECT_EQ(Stream(texts), (Bytes{0, 0}));
  // A start value other than the expected 1 shows that SerializeRef really sets the size.
  uint64_t size = 99;
  // The empty map is the exception to the cached form being the stream less its last two bytes:
  // that would leave nothing, yet the form is a single zero byte.
  const uint8_t* form = numbers.SerializeRef(size);
  ASSERT_EQ(size, 1u);
  EXPECT_EQ(form[0], 0);

  NumMap back;
  back.Insert(3, u"x");
  // Both empty forms must read as no pairs: the two-byte stream, and the one-byte cached form,
  // which does not even hold a whole unit.
  for (const Bytes& in : {Bytes{0, 0}, Bytes{0}}) {
    EXPECT_TRUE(ReadNumPairs(back, in.data(), in.size(), false, 0, false));
    EXPECT_EQ(back.Size(), 0u);
    texts.Insert(u"x", u"y");
    ReadStrPairs(texts, in.data(), in.size(), nullptr);
    EXPECT_EQ(texts.Size(), 0u);
  }
}

// Sizing and writing use the map's own loop position, so a caller halfway through
// StartLoop/GetNext finds its loop finished afterwards and must start again. SerializeRef leaves
// that position alone.
TEST(PairStream, WritersEndTheCallersIteration) {
  NumMap map;
  FillExample(map);
  int64_t key = 0;
  std::u16string value;
  map.StartLoop();
  ASSERT_TRUE(map.GetNext(key, value, false));
  PairStreamSize(map);
  EXPECT_FALSE(map.GetNext(key, value, false));

  map.StartLoop();
  Stream(map);
  EXPECT_FALSE(map.GetNext(key, value, false));

  map.StartLoop();
  ASSERT_TRUE(map.GetNext(key, value, false));
  uint64_t size = 0;
  map.SerializeRef(size);  // the cached form walks the entries directly
  EXPECT_TRUE(map.GetNext(key, value, false));
  // The loop resumes where it stood: -1 was returned before SerializeRef, so 5 is next.
  EXPECT_EQ(key, 5);
}

TEST(CachedForm, ExampleIsTheStreamWithoutItsEnd) {
  NumMap map;
  FillExample(map);
  uint64_t size = 0;
  const uint8_t* form = map.SerializeRef(size);
  ASSERT_EQ(size, 18u);
  EXPECT_EQ(Bytes(form, form + size), Bytes(kExampleStream.begin(), kExampleStream.end() - 2));
}

TEST(CachedForm, RebuiltOnlyAfterAChange) {
  NumMap map;
  FillExample(map);
  uint64_t size = 0, again = 0;
  const uint8_t* first = map.SerializeRef(size);
  // An equal pointer stands for "not rebuilt"; the Insert below must then bring the new pair into
  // the form.
  EXPECT_EQ(map.SerializeRef(again), first);
  EXPECT_EQ(again, size);

  uint64_t capacity = map.SerialCapacity();
  map.Insert(6, u"c");
  const uint8_t* rebuilt = map.SerializeRef(size);
  // The new pair is "6", NUL, "c", NUL: 4 units or 8 bytes, placed last because 6 sorts after 5.
  EXPECT_EQ(size, 18u + 8u);
  EXPECT_EQ(Bytes(rebuilt + 18, rebuilt + size), ToBytes(u"6\0c\0"sv));
  EXPECT_GE(map.SerialCapacity(), capacity);

  capacity = map.SerialCapacity();
  map.Clear();
  map.SerializeRef(size);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(map.SerialCapacity(), capacity);  // the buffer never shrinks
}

// Three of the keys have 19 digits and a sign, 20 units, and INT64_MAX has 19 units. With the
// key's NUL and the NUL of the empty value that makes 22 and 21 units, so 3 * 44 + 42 = 174 bytes.
TEST(CachedForm, WidestKeysFitAndReadBack) {
  NumMap map;
  for (int64_t k : {INT64_MIN, INT64_MIN + 1, int64_t{-1000000000000000000}, INT64_MAX})
    map.Insert(k, u"");
  uint64_t size = 0;
  const uint8_t* form = map.SerializeRef(size);
  EXPECT_EQ(size, 2u * (21 + 1) * 3 + 2u * (20 + 1));
  EXPECT_LE(size, map.SerialCapacity());

  NumMap back;
  // The map's buffer may be larger than the form, which would hide a read past the end; the copy
  // has exactly the form's size.
  Bytes copy(form, form + size);
  EXPECT_TRUE(ReadNumPairs(back, copy.data(), copy.size(), false, 0, false));
  EXPECT_EQ(Content(back), Content(map));
  Bytes stream = Stream(map);
  // Reading into the filled map again succeeds although the keys repeat, because without append
  // the old pairs go first.
  EXPECT_TRUE(ReadNumPairs(back, stream.data(), stream.size(), false, 0, false));
  EXPECT_EQ(Content(back), Content(map));
}

struct NumReadCase {
  const char* name;
  std::u16string_view stream;
  bool append = false;
  // Added to the keys as they are read, with wraparound: -1 with offset 100 is stored as 99, and
  // INT64_MAX with offset 1 as INT64_MIN.
  int64_t offset = 0;
  // Skips a pair whose key is already present, keeping the first value, instead of stopping there.
  // It does not help with a key text that is malformed or out of range, nor with units after the
  // stream end: those still give false.
  bool keepGoing = false;
  bool result = true;
  // After a failed read this holds the pairs stored before the failure; nothing is rolled back.
  std::map<int64_t, std::u16string> expected;
  int extraByte = -1;  // appended after the units when not -1
};

TEST(NumMapReader, Cases) {
  // In these literals \000 is a complete three-digit octal escape, so "\0005" is a NUL followed by
  // the digit 5, whereas "\05" would be a single unit. The sv suffix keeps the embedded NULs.
  const NumReadCase cases[] = {
      {"example with offset 100",
       u"-1\0\0005\0ab\0\0"sv,
       false,
       100,
       false,
       true,
       {{99, u""}, {105, u"ab"}}},
      {"append onto 5, stop at the repeat",
       u"-1\0\0005\0ab\0\0"sv,
       true,
       0,
       false,
       false,
       {{-1, u""}, {5, u"old"}}},
      {"append onto 5, keep going",
       u"-1\0\0005\0ab\0\0"sv,
       true,
       0,
       true,
       true,
       {{-1, u""}, {5, u"old"}}},
      {"without append the map is replaced", u"1\0x\0\0"sv, false, 0, false, true, {{1, u"x"}}},
      {"digits then letters", u"12ab\0v\0\0"sv, false, 0, false, true, {{12, u"v"}}},
      {"leading white space and a plus",
       u" 7\0a\0\t\r\n+8\0b\0"sv,
       false,
       0,
       false,
       true,
       {{7, u"a"}, {8, u"b"}}},
      {"leading zeros, minus zero",
       u"0012\0a\0-0\0b\0"sv,
       false,
       0,
       false,
       true,
       {{0, u"b"}, {12, u"a"}}},
      {"a letter first", u"1\0a\0x1\0b\0003\0c\0"sv, false, 0, false, false, {{1, u"a"}}},
      {"a sign alone", u"-\0a\0"sv, false, 0, false, false, {}},
      {"an empty key text between two values",
       u"1\0a\0\0b\0"sv,
       false,
       0,
       false,
       false,
       {{1, u"a"}}},
      {"the range ends",
       u"9223372036854775807\0a\0-9223372036854775808\0b\0"sv,
       false,
       0,
       false,
       true,
       {{INT64_MIN, u"b"}, {INT64_MAX, u"a"}}},
      {"one past the top", u"9223372036854775808\0a\0"sv, false, 0, false, false, {}},
      {"one past the bottom", u"-9223372036854775809\0a\0"sv, false, 0, false, false, {}},
      {"many digits", u"123456789012345678901234567890\0a\0"sv, false, 0, true, false, {}},
      {"the offset wraps",
       u"9223372036854775807\0a\0"sv,
       false,
       1,
       false,
       true,
       {{INT64_MIN, u"a"}}},
      {"units after the stream end", u"1\0a\0\0z\0"sv, false, 0, true, false, {{1, u"a"}}},
      {"an odd last byte is ignored", u"1\0a\0\0"sv, false, 0, false, true, {{1, u"a"}}, 0x41},
      {"a value without its NUL", u"1\0abc"sv, false, 0, false, true, {{1, u"abc"}}},
      {"a key without a value", u"1\0a\0002"sv, false, 0, false, true, {{1, u"a"}}},
      {"a key without NUL or value", u"123"sv, false, 0, false, true, {}},
      {"a repeated key stops", u"1\0a\0001\0b\0002\0c\0"sv, false, 0, false, false, {{1, u"a"}}},
      {"a repeated key is skipped",
       u"1\0a\0001\0b\0002\0c\0"sv,
       false,
       0,
       true,
       true,
       {{1, u"a"}, {2, u"c"}}},
  };
  for (const NumReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    NumMap map;
    // The old pair makes both modes visible: it must survive an append and be gone after a
    // replacing read, even one that fails at once.
    map.Insert(5, u"old");
    Bytes in = ToBytes(c.stream);
    if (c.extraByte >= 0) in.push_back(static_cast<uint8_t>(c.extraByte));
    EXPECT_EQ(ReadNumPairs(map, in.data(), in.size(), c.append, c.offset, c.keepGoing), c.result);
    EXPECT_EQ(Content(map), c.expected);
    EXPECT_TRUE(map.Dirty());
  }
}

TEST(NumMapReader, UnalignedBuffer) {
  Bytes in(kExampleStream.size() + 1);
  std::memcpy(in.data() + 1, kExampleStream.data(), kExampleStream.size());
  NumMap map;
  // The given size excludes the skipped first byte, so the input ends exactly where the buffer
  // does.
  EXPECT_TRUE(ReadNumPairs(map, in.data() + 1, kExampleStream.size(), false, 0, false));
  EXPECT_EQ(Content(map), (std::map<int64_t, std::u16string>{{-1, u""}, {5, u"ab"}}));
}

struct StrReadCase {
  const char* name;
  std::u16string_view stream;
  std::map<std::u16string, std::u16string> expected;
  int extraByte = -1;
};

// Unlike the number reader, this one takes an empty key as an ordinary key when a value follows,
// so units after the stream end become a pair. A last key that has no value is dropped, while a
// last value that lacks its NUL is kept.
TEST(StrMapReader, Cases) {
  const StrReadCase cases[] = {
      {"a stream", u"B\0\0b\0\u00E9\0\0"sv, {{u"B", u""}, {u"b", u"\u00E9"}}},
      {"the first pair of a key wins", u"k\0one\0k\0two\0\0"sv, {{u"k", u"one"}}},
      {"the stream end read as an empty key", u"a\0x\0\0tail\0"sv, {{u"", u"tail"}, {u"a", u"x"}}},
      {"an odd last byte", u"a\0x\0\0"sv, {{u"a", u"x"}}, 0x7F},
      {"a value without its NUL", u"a\0xyz"sv, {{u"a", u"xyz"}}},
      {"a key without its NUL", u"a\0x\0key"sv, {{u"a", u"x"}}},
      {"no NUL unit at all", u"abc"sv, {}},
  };
  for (const StrReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    StrMap map;
    map.Insert(u"old", u"gone");
    Bytes in = ToBytes(c.stream);
    if (c.extraByte >= 0) in.push_back(static_cast<uint8_t>(c.extraByte));
    ReadStrPairs(map, in.data(), in.size(), nullptr);
    EXPECT_EQ(Content(map), c.expected);
  }
}

void UpperCaseValue(char16_t*, char16_t* value) {
  // The loop relies on the value being NUL-terminated. std::toupper is defined only for unsigned
  // char values and EOF, so other units are left alone, which is why U+00E9 stays as it is.
  for (; *value != 0; ++value)
    if (*value < 0x80) *value = static_cast<char16_t>(std::toupper(*value));
}

void CutKeyAfterOneUnit(char16_t* key, char16_t*) {
  // An empty key has no unit after its NUL that belongs to it, so it must not be touched.
  if (key[0] != 0) key[1] = 0;
}

TEST(StrMapReader, CallbackChangesPairsInPlace) {
  StrMap map;
  Bytes in = ToBytes(u"a\0mixed Case\0b\0\u00E9t\u00E9\0\0"sv);
  ReadStrPairs(map, in.data(), in.size(), UpperCaseValue);
  EXPECT_EQ(Content(map), (std::map<std::u16string, std::u16string>{{u"a", u"MIXED CASE"},
                                                                    {u"b", u"\u00E9T\u00E9"}}));

  // A NUL that the callback writes stays inside the stored text, whose length is as read.
  in = ToBytes(u"ab\0x\0\0"sv);
  // The key "ab" keeps its length of 2 and is stored as "a" plus a NUL. The pairs of the first
  // read are gone, as this reader replaces the content.
  ReadStrPairs(map, in.data(), in.size(), CutKeyAfterOneUnit);
  EXPECT_EQ(Content(map), (std::map<std::u16string, std::u16string>{{u"a\0"s, u"x"}}));
}

// The awkward texts for this format: an empty key puts a NUL where a key would start and must not
// end the reading, and an empty value puts two NULs in a row. The surrogate pair must come back as
// the same two units.
TEST(PairStream, TextRoundTrip) {
  StrMap map;
  map.Insert(u"", u"empty key");
  map.Insert(u"\xD83D\xDE00", u"surrogates");
  map.Insert(u"z", u"");
  Bytes stream = Stream(map);
  StrMap back;
  ReadStrPairs(back, stream.data(), stream.size(), nullptr);
  EXPECT_EQ(Content(back), Content(map));
}

}  // namespace
}  // namespace korvelan
