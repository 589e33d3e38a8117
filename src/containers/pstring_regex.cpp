// The regular-expression members of PString: a whole-value test and a search that hands out
// each match and its groups, one per call.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "containers/pstring.h"
#include "platform/regex16.h"

namespace korvelan {
namespace {

using platform::Regex16;
using platform::RegexGroup;
using platform::RegexResult;

// Below this many units a one-off match is cheaper without the JIT compilation.
constexpr size_t kJitWorthwhile = 2048;

// The copy's buffer is kept (cleared) for the next search of the same object, which then needs
// no new allocation for a value of the same size.
void EndSearch(PString& s) noexcept {
  s.searchActive = false;
  s.searchIndex = 0;
  s.searchText.clear();
  s.searchMatch.groups.clear();
  s.searchMatch.textStart = 0;
  s.searchPattern.Reset();
}

// Copies the text of sub-match `g` into `dst` and returns its start, both counted in the text
// that begins at searchMatch.textStart; a group that took no part is empty and starts at the
// end of that text.
int64_t HandOut(const PString& s, const RegexGroup& g, char16_t* dst) {
  if (!g.matched) {
    dst[0] = 0;
    return static_cast<int64_t>(s.searchText.size() - s.searchMatch.textStart);
  }
  const char16_t* from = s.searchText.data() + s.searchMatch.textStart + g.start;
  size_t count = g.end > g.start ? g.end - g.start : 0;
  if (count <= 32) {
    // Most matches are short: one pass that stops at a NUL unit beats a search and a copy.
    size_t i = 0;
    for (; i < count && from[i] != 0; ++i) dst[i] = from[i];
    dst[i] = 0;
    return static_cast<int64_t>(g.start);
  }
  if (const char16_t* nul = std::char_traits<char16_t>::find(from, count, u'\0')) {
    count = static_cast<size_t>(nul - from);
  }
  std::memcpy(dst, from, count * sizeof(char16_t));
  dst[count] = 0;
  return static_cast<int64_t>(g.start);
}

}  // namespace

bool PString::RegexMatch(const char16_t* pattern) const {
  const std::u16string_view subject(value.c_str());  // up to the first NUL unit
  Regex16 regex;
  if (!regex.Compile(pattern, Regex16::Mode::kWhole, subject.size() >= kJitWorthwhile)) {
    return false;
  }
  std::vector<RegexGroup> groups;
  return regex.Search(subject, 0, &groups) == RegexResult::kMatch;
}

bool PString::RegexSearchStart(const char16_t* pattern) {
  try {
    if (searchPattern.Compile(pattern)) {
      searchText.assign(value);
      searchMatch.textStart = 0;
      if (searchPattern.Search(searchText, 0, &searchMatch.groups) == RegexResult::kMatch) {
        searchIndex = 0;
        searchActive = true;
        return true;
      }
    }
  } catch (...) {
    EndSearch(*this);
    throw;
  }
  EndSearch(*this);
  return false;
}

int64_t PString::RegexSearchNext(char16_t* dst) {
  if (!searchActive) return 0;
  std::vector<RegexGroup>& groups = searchMatch.groups;
  if (static_cast<size_t>(searchIndex) < groups.size()) {
    return HandOut(*this, groups[static_cast<size_t>(searchIndex++)], dst);
  }
  // Every sub-match is out: go on in the text behind the match, as a text of its own. After an
  // empty match the search starts one unit into it, so that it moves on.
  const size_t wholeStart = groups[0].start;
  const size_t wholeEnd = groups[0].end;
  searchIndex = 0;
  searchMatch.textStart += wholeEnd;
  const std::u16string_view rest(searchText.data() + searchMatch.textStart,
                                 searchText.size() - searchMatch.textStart);
  const size_t from = wholeStart == wholeEnd ? 1 : 0;
  if (searchPattern.Search(rest, from, &groups) != RegexResult::kMatch) {
    EndSearch(*this);
    return -1;
  }
  searchIndex = 1;
  return HandOut(*this, groups[0], dst);
}

}  // namespace korvelan
