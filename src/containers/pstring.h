// The growable UTF-16 string object behind every QKString handle.
#ifndef KORVELAN_CONTAINERS_PSTRING_H_
#define KORVELAN_CONTAINERS_PSTRING_H_

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/all_ones.h"
#include "platform/regex16.h"

namespace korvelan {

// A UTF-16 value with the editing, search and comparison operations of the QKString exports.
// The value may hold NUL units; they count in the length, and every operation that hands the
// value out as a NUL-terminated text shows it up to its first NUL. Positions and lengths count
// 16-bit units. Not locked: one thread at a time per object; separate objects are independent.
// Operations throw only std::bad_alloc / std::length_error, and leave the object unchanged then.
// detail::kAllOnes is the not-found position, and the count that means "up to the text's NUL"
// in Set.
class PString {
 public:
  // Makes the value the first `count` units of `text`, NUL units included; a `count` of
  // detail::kAllOnes takes the units before the first NUL. A null `text` empties the value.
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
  // `pos` is not above the length. detail::kAllOnes when there is none.
  uint64_t FindStr(const char16_t* text, uint32_t pos) const;
  // The first `ch` at or after `pos`, or detail::kAllOnes.
  uint64_t FindChr(char16_t ch, uint32_t pos) const;
  // The first unit at or after `pos` that occurs in `set`, or detail::kAllOnes.
  uint64_t FindFirstOf(const char16_t* set, uint32_t pos) const;
  // The last `ch` at or before min(`pos`, length - 1), or detail::kAllOnes.
  uint64_t RFindChr(char16_t ch, uint64_t pos) const;
  // -1, 0 or 1: the value against `other`, unit by unit as unsigned 16-bit numbers, the
  // shorter text first when one is a prefix of the other.
  int32_t Compare(std::u16string_view other) const;
  // Map the ASCII letters only; every other unit stays.
  void ToLower();
  void ToUpper();

  // Formatting and regular-expression search.

  // Replaces the value by `format` formatted with `args`; every integer conversion takes a
  // 64-bit argument. A bad format, or a text of 2^31 - 1 units or more, leaves the value
  // unchanged. `args` is read, not consumed. `format` may point into the value.
  void Vprintf(const char16_t* format, va_list args);
  // Whether the value, up to its first NUL, matches the ECMAScript `pattern` as a whole; false
  // also when the pattern does not compile. Leaves a running search alone.
  bool RegexMatch(const char16_t* pattern) const;
  // Starts a search for `pattern` in a copy of the value, replacing a running one. False, and
  // no search running, when there is no match or the pattern does not compile.
  bool RegexSearchStart(const char16_t* pattern);
  // Copies the text of the next sub-match (cut at a NUL unit) into `dst` and returns its start,
  // counted from the end of the previous match (the start of the value for the first); -1 when
  // the search has ended, 0 when none is running (`dst` untouched for both). After an empty
  // match the next one is looked for one unit further on.
  int64_t RegexSearchNext(char16_t* dst);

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
  // The last match of the running search. searchText keeps the whole copy of the value:
  // `textStart` is where the text that the search currently works on begins (the end of the
  // previous match), and `groups` are the sub-matches, positions counted from `textStart`; the
  // part behind the match begins at textStart + groups[0].end.
  struct SearchMatch {
    std::vector<platform::RegexGroup> groups;
    size_t textStart = 0;
  };
  SearchMatch searchMatch;
  // The compiled pattern of the running search; empty when none runs.
  platform::Regex16 searchPattern;
};

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_PSTRING_H_
