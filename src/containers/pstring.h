// The growable UTF-16 string object behind every QKString handle.
#ifndef KORVELAN_CONTAINERS_PSTRING_H_
#define KORVELAN_CONTAINERS_PSTRING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace korvelan {

// A UTF-16 value with the editing, search and comparison operations of the QKString exports.
// The value may hold NUL units; they count in the length, and every operation that hands the
// value out as a NUL-terminated text shows it up to its first NUL. Positions and lengths count
// 16-bit units. Not locked: one thread at a time per object; separate objects are independent.
// Operations throw only std::bad_alloc / std::length_error, and leave the object unchanged then.
class PString {
 public:
  // The not-found position, and the count that means "up to the text's NUL" in Set.
  static constexpr uint64_t kNPos = UINT64_MAX;

  // Makes the value the first `count` units of `text`, NUL units included; a `count` of kNPos
  // takes the units before the first NUL. A null `text` empties the value.
  void Set(const char16_t* text, uint64_t count);
  // The unit at `i`; 0 when `i` is not below the length.
  char16_t At(uint64_t i) const;
  // Copies up to `count` units from `pos` into subStrBuffer and returns it NUL-terminated;
  // null (subStrBuffer untouched) when `pos` is not below the length.
  const char16_t* SubStr(uint64_t pos, uint64_t count);
  // Inserts `text` before the unit at `pos` (the length appends); a `pos` beyond the length
  // changes nothing. Returns the value as a NUL-terminated text either way.
  const char16_t* Insert(uint64_t pos, const char16_t* text);
  // Replaces `count` units at `pos` (fewer when the value ends sooner) by `text`; a `pos`
  // beyond the length changes nothing.
  void Replace(uint64_t pos, uint64_t count, const char16_t* text);
  // Makes the unit at `pos` `ch`; `pos` equal to the length appends `ch`, beyond it nothing.
  void ReplaceChr(uint64_t pos, char16_t ch);
  // Replaces every occurrence of `search`, left to right; replaced text is not searched again.
  // An empty `search` changes nothing.
  void ReplaceAll(const char16_t* search, const char16_t* replacement);
  // Removes leading and trailing blanks (U+0020 only).
  void Trim();
  // Removes every leading and trailing `ch`.
  void TrimChar(char16_t ch);
  // Removes every leading and trailing unit that occurs in `set`; an empty set changes nothing.
  void TrimChars(const char16_t* set);
  void Add(const char16_t* text);
  // Appends exactly `count` units of `text`, NUL units included.
  void NAdd(const char16_t* text, uint64_t count);
  // Appends the decimal text of `number` ("-" for negatives, no leading zeros).
  void AddInt(int64_t number);
  void Prepend(const char16_t* text);
  // Pads with NUL units up to `count`, or cuts the value to `count` units.
  void Resize(uint32_t count);
  // Removes `count` units at `pos` (the rest when fewer remain); a `pos` beyond the length
  // changes nothing.
  void Erase(uint32_t pos, uint32_t count);
  // Reverses the code units as they are (surrogate pairs included).
  void Reverse();
  // The first occurrence of `text` at or after `pos`; an empty `text` is found at `pos` when
  // `pos` is not above the length. kNPos when there is none.
  uint64_t FindStr(const char16_t* text, uint32_t pos) const;
  // The first `ch` at or after `pos`, or kNPos.
  uint64_t FindChr(char16_t ch, uint32_t pos) const;
  // The first unit at or after `pos` that occurs in `set`, or kNPos.
  uint64_t FindFirstOf(const char16_t* set, uint32_t pos) const;
  // The last `ch` at or before min(`pos`, length - 1), or kNPos.
  uint64_t RFindChr(char16_t ch, uint64_t pos) const;
  // -1, 0 or 1: the value against `other`, unit by unit as unsigned 16-bit numbers, the
  // shorter text first when one is a prefix of the other.
  int32_t Compare(std::u16string_view other) const;
  // Map the ASCII letters only; every other unit stays.
  void ToLower();
  void ToUpper();

  // ---- formatting and regular-expression search: members declared below this line ----
  // ---- end of formatting and regular-expression search members ----

  // True while a regular-expression search runs.
  bool searchActive = false;
  // The next sub-match that the running search hands out (0 = the whole match).
  int32_t searchIndex = 0;
  // The text the object holds.
  std::u16string value;
  // The result of the last successful SubStr, apart from the value.
  std::u16string subStrBuffer;
  // The text the running search works on (its own copy of the value).
  std::u16string searchText;
  // ---- regular-expression search state (searchMatch, searchPattern) below this line ----
  // ---- end of regular-expression search state ----
};

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_PSTRING_H_
