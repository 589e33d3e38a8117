#include "containers/pstring.h"

#include <algorithm>

#include "platform/decimal.h"

namespace korvelan {
namespace {

std::u16string_view View(const char16_t* text) { return std::u16string_view(text); }

// The C locale's case mapping: only the ASCII letters change.
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c; }
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

// Keeps the units from the first to the last one that is not in `units`; an empty `units`
// keeps everything, a value made of `units` only becomes empty.
void TrimUnits(std::u16string& value, std::u16string_view units) {
  if (units.empty()) return;
  const size_t first = value.find_first_not_of(units);
  if (first == std::u16string::npos) {
    value.clear();
    return;
  }
  value.erase(value.find_last_not_of(units) + 1);
  value.erase(0, first);
}

}  // namespace

void PString::Set(const char16_t* text, uint64_t count) {
  if (text == nullptr) {
    value.clear();
    return;
  }
  if (count == detail::kAllOnes) {
    value.assign(text);
  } else {
    value.assign(text, count);
  }
}

char16_t PString::At(uint64_t i) const { return i < value.size() ? value[i] : u'\0'; }

const char16_t* PString::SubStr(uint64_t pos, uint64_t count) {
  if (pos >= value.size()) return nullptr;
  subStrBuffer.assign(value, pos, count);
  return subStrBuffer.c_str();
}

const char16_t* PString::Insert(uint64_t pos, const char16_t* text) {
  if (pos <= value.size()) value.insert(pos, text);
  return value.c_str();
}

void PString::Replace(uint64_t pos, uint64_t count, const char16_t* text) {
  if (pos <= value.size()) value.replace(pos, count, text);
}

void PString::ReplaceChr(uint64_t pos, char16_t ch) {
  if (pos < value.size()) {
    value[pos] = ch;
  } else if (pos == value.size()) {
    value.push_back(ch);
  }
}

void PString::ReplaceAll(const char16_t* search, const char16_t* replacement) {
  const std::u16string_view needle = View(search);
  if (needle.empty()) return;  // every position would match, and the scan would never end
  size_t hit = value.find(needle);
  if (hit == std::u16string::npos) return;
  // Resuming behind each replacement is the same as collecting the pieces of the original
  // between its non-overlapping occurrences, which takes one pass instead of one move per hit.
  const std::u16string_view with = View(replacement);
  std::u16string out;
  size_t from = 0;
  do {
    out.append(value, from, hit - from).append(with);
    from = hit + needle.size();
    hit = value.find(needle, from);
  } while (hit != std::u16string::npos);
  out.append(value, from);
  value.swap(out);
}

void PString::Trim() { TrimChar(u' '); }

void PString::TrimChar(char16_t ch) { TrimUnits(value, std::u16string_view(&ch, 1)); }

void PString::TrimChars(const char16_t* set) { TrimUnits(value, View(set)); }

void PString::Add(const char16_t* text) { value.append(text); }

void PString::NAdd(const char16_t* text, uint64_t count) { value.append(text, count); }

void PString::AddInt(int64_t number) { platform::AppendDecimal(value, number); }

void PString::Prepend(const char16_t* text) { value.insert(0, text); }

void PString::Resize(uint32_t count) { value.resize(count); }

void PString::Erase(uint32_t pos, uint32_t count) {
  if (pos <= value.size()) value.erase(pos, count);
}

void PString::Reverse() { std::reverse(value.begin(), value.end()); }

uint64_t PString::FindStr(const char16_t* text, uint32_t pos) const {
  const size_t at = value.find(text, pos);
  return at == std::u16string::npos ? detail::kAllOnes : at;
}

uint64_t PString::FindChr(char16_t ch, uint32_t pos) const {
  const size_t at = value.find(ch, pos);
  return at == std::u16string::npos ? detail::kAllOnes : at;
}

uint64_t PString::FindFirstOf(const char16_t* set, uint32_t pos) const {
  const size_t at = value.find_first_of(View(set), pos);
  return at == std::u16string::npos ? detail::kAllOnes : at;
}

uint64_t PString::RFindChr(char16_t ch, uint64_t pos) const {
  const size_t at = value.rfind(ch, pos);
  return at == std::u16string::npos ? detail::kAllOnes : at;
}

int32_t PString::Compare(std::u16string_view other) const {
  // char_traits<char16_t> compares units as unsigned 16-bit numbers, without any locale.
  const int c = std::u16string_view(value).compare(other);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void PString::ToLower() { std::transform(value.begin(), value.end(), value.begin(), AsciiLower); }

void PString::ToUpper() { std::transform(value.begin(), value.end(), value.begin(), AsciiUpper); }

}  // namespace korvelan
