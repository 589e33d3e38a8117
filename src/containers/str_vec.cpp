#include "containers/str_vec.h"

#include <algorithm>

namespace korvelan {
namespace {

// The text the calling thread's last successful StrVecDataAt or StrVecDataLast returned, shared
// by every string vector; one per thread, so that no thread frees or overwrites the text another
// thread is reading. Freed at the thread's end.
thread_local std::u16string StrVecResultBuffer;

// The C locale's folding: only the ASCII letters.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

}  // namespace

bool StrVecContains(const StrVec& vec, std::u16string_view text) {
  return std::find(vec.begin(), vec.end(), text) != vec.end();
}

bool StrVecContainsCI(const StrVec& vec, std::u16string_view text) {
  return std::any_of(vec.begin(), vec.end(),
                     [text](const std::u16string& e) { return EqualsIgnoringAsciiCase(e, text); });
}

bool StrVecErase(StrVec& vec, std::u16string_view text) {
  auto it = std::find(vec.begin(), vec.end(), text);
  if (it == vec.end()) return false;
  vec.erase(it);
  return true;
}

const char16_t* StrVecDataAt(const StrVec& vec, uint64_t i) {
  if (i >= vec.size()) return nullptr;
  StrVecResultBuffer.assign(vec[i]);  // leaves the previous text in place if it throws
  return StrVecResultBuffer.c_str();
}

const char16_t* StrVecDataLast(StrVec& vec, bool pop) {
  if (vec.empty()) return nullptr;
  const char16_t* text = StrVecDataAt(vec, vec.size() - 1);
  if (pop) vec.pop_back();
  return text;
}

void StrVecSort(StrVec& vec) {
  // std::char_traits<char16_t> orders units as unsigned 16-bit numbers, with no locale.
  std::sort(vec.begin(), vec.end());
}

uint64_t StrVecFromSplit(StrVec& vec, std::u16string_view text, std::u16string_view sep) {
  StrVec pieces;
  size_t pos = 0;
  if (!sep.empty()) {
    for (size_t hit = text.find(sep); hit != std::u16string_view::npos; hit = text.find(sep, pos)) {
      pieces.emplace_back(text.substr(pos, hit - pos));
      pos = hit + sep.size();
    }
  }
  if (pos < text.size()) pieces.emplace_back(text.substr(pos));
  vec.swap(pieces);  // the old contents go only once the new ones stand
  return vec.size();
}

}  // namespace korvelan
