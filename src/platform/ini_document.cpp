/*
 * Turns the bytes of an INI file into look-up tables and builds edited copies of those bytes.
 * Parsing runs once, in the constructor: it settles the encoding, cuts the bytes into lines and
 * records decoded names and values with the byte offsets they came from. Look-ups use the decoded
 * strings, while edits use the offsets to splice text into, or cut ranges out of, a copy of the
 * original bytes. An edit leaves the object as it was, so its result must be parsed into a new
 * document to be read.
 */
#include "platform/ini_document.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/decimal.h"
#include "platform/utf8.h"

namespace korvelan::platform {

namespace {

// Hash and equality both go through this, which keeps them in agreement. Units outside A-Z pass
// unchanged, so É and é remain different names.
constexpr char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Takes off one pair at most: ""a"" becomes "a". The size check keeps a lone quote from counting
// as both ends of a pair. Blanks inside the quotes survive, because the caller trims before
// unquoting.
std::u16string_view Unquote(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// A text that fits on one line of the file.
bool OneLine(std::u16string_view text) {
  // The explicit length 3 is needed: built from the pointer alone, the view would stop at the NUL
  // and not search for it.
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos;
}

// Refuses keys that AddLine would read back differently: "a=b" set to "c" would parse as key "a"
// with value "b=c", and a leading '[' or ';' would make the line a header or a comment. An empty
// key passes and is written as "=value".
bool WritableKey(std::u16string_view key) {
  return OneLine(key) && key.find(u'=') == std::u16string_view::npos &&
         (key.empty() || (key.front() != u'[' && key.front() != u';'));
}

}  // namespace

size_t IniNameHash::operator()(std::u16string_view name) const noexcept {
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (char16_t c : name) {
    // Folding first gives names that IniNameEqual treats as equal the same hash, which
    // unordered_map requires.
    hash ^= Fold(c);
    hash *= 1099511628211ULL;
  }
  return static_cast<size_t>(hash);
}

bool IniNameEqual::operator()(std::u16string_view a, std::u16string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

IniDocument::IniDocument(std::string bytes) : bytes_(std::move(bytes)) { Parse(); }

size_t IniDocument::ContentBegin() const {
  switch (encoding_) {
    case Encoding::kUtf8Bom:
      return 3;
    case Encoding::kUtf16Le:
      return 2;
    case Encoding::kUtf8:
      break;
  }
  return 0;
}

// The encoding must be settled first, since ContentBegin and the unit size depend on it. The
// indexes come last, once the sections and entries are complete.
void IniDocument::Parse() {
  if (bytes_.size() >= 3 && std::memcmp(bytes_.data(), "\xEF\xBB\xBF", 3) == 0) {
    encoding_ = Encoding::kUtf8Bom;
  } else if (bytes_.size() >= 2 && std::memcmp(bytes_.data(), "\xFF\xFE", 2) == 0) {
    encoding_ = Encoding::kUtf16Le;
  }
  const bool wide = encoding_ == Encoding::kUtf16Le;
  const size_t unit = wide ? 2 : 1;
  const char* data = bytes_.data();
  // A stray last byte of a UTF-16 file belongs to no line.
  dataEnd_ = wide ? bytes_.size() - (bytes_.size() % 2) : bytes_.size();
  // The unsigned casts stop a byte such as 0xE9 from being sign-extended where char is signed. In
  // UTF-16LE the bytes 41 0A give 0x0A41.
  const auto unitAt = [&](size_t at) {
    return wide ? static_cast<char16_t>(static_cast<unsigned char>(data[at]) |
                                        static_cast<unsigned char>(data[at + 1]) << 8)
                : static_cast<char16_t>(static_cast<unsigned char>(data[at]));
  };

  bool lineEndKnown = false;
  std::u16string line;
  for (size_t pos = ContentBegin(); pos < dataEnd_;) {
    size_t lf = dataEnd_;
    if (wide) {
      // Steps by whole units and checks both bytes, so a 0x0A that is half of another character,
      // as in 0x0A41, does not end a line. Since dataEnd_ is even here, at + 1 stays in range.
      for (size_t at = pos; at < dataEnd_; at += 2) {
        if (data[at] == '\n' && data[at + 1] == 0) {
          lf = at;
          break;
        }
      }
    } else if (const void* found = std::memchr(data + pos, '\n', dataEnd_ - pos)) {
      lf = static_cast<const char*>(found) - data;
    }
    const size_t end = lf == dataEnd_ ? dataEnd_ : lf + unit;
    size_t textEnd = lf;
    // The length check keeps an empty line from looking at bytes before its start. For "a=1\r\n"
    // at 0, lf is 4, end is 5 and textEnd becomes 3.
    const bool cr = textEnd - pos >= unit && unitAt(textEnd - unit) == u'\r';
    if (cr) textEnd -= unit;
    // The first line that has a line end decides the style of inserted lines, even in a mixed
    // file; without one, LF stays.
    if (!lineEndKnown && lf != dataEnd_) {
      crlf_ = cr;
      lineEndKnown = true;
    }

    if (wide) {
      line.resize((textEnd - pos) / 2);
      for (size_t i = 0; i < line.size(); ++i) line[i] = unitAt(pos + 2 * i);
    } else {
      line.resize(Utf16Length(data + pos, textEnd - pos));
      DecodeUtf8(data + pos, textEnd - pos, line.data());
    }
    AddLine(line, pos, textEnd, end);
    pos = end;
  }
  // A section runs up to the next header, named or not: in "[a]\nx=1\n[b]\n" section a covers
  // bytes 0 to 8. The maps hold positions rather than pointers, and emplace leaves an existing
  // name alone, so for keys too the first one wins.
  for (size_t i = 0; i < sections_.size(); ++i) {
    Section& section = sections_[i];
    section.end = i + 1 < sections_.size() ? sections_[i + 1].begin : dataEnd_;
    if (section.named) sectionIndex_.emplace(section.name, i);  // the first of a name wins
    for (size_t k = 0; k < section.entries.size(); ++k) {
      section.keyIndex.emplace(section.entries[k].key, k);
    }
  }
}

// Copies what it keeps, because the caller reuses the line buffer. Skipped lines leave no record,
// yet their bytes survive edits through the offsets around them.
void IniDocument::AddLine(std::u16string_view line, size_t begin, size_t textEnd, size_t end) {
  const std::u16string_view text = Trim(line);
  if (text.empty() || text.front() == u';') return;
  if (text.front() == u'[') {
    // A header without its "]" ends the section before it and opens none: the lines up to the
    // next header belong to no section.
    const size_t close = text.rfind(u']');
    // The last ']' closes the name, so "[a]b]" names "a]b" and text after that bracket is ignored.
    Section section;
    section.named = close != std::u16string_view::npos;
    if (section.named) section.name = Trim(text.substr(1, close - 1));
    section.begin = begin;
    section.headerEnd = end;
    sections_.push_back(std::move(section));
    return;
  }
  // The first '=' splits the line: "a=b=c" is key "a" with value "b=c".
  const size_t equals = text.find(u'=');
  if (sections_.empty() || equals == std::u16string_view::npos) return;
  Entry entry;
  entry.key = Trim(text.substr(0, equals));
  entry.value = Unquote(Trim(text.substr(equals + 1)));
  entry.begin = begin;
  entry.textEnd = textEnd;
  entry.end = end;
  sections_.back().entries.push_back(std::move(entry));
}

const IniDocument::Section* IniDocument::FindSection(std::u16string_view name) const {
  const auto it = sectionIndex_.find(Trim(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

// The pointer refers into this document and must not outlive it. A key with an empty value gives a
// pointer to an empty string, not null.
const std::u16string* IniDocument::Find(std::u16string_view section,
                                        std::u16string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return nullptr;
  const auto it = found->keyIndex.find(Trim(key));
  return it == found->keyIndex.end() ? nullptr : &found->entries[it->second].value;
}

std::vector<std::u16string> IniDocument::SectionNames() const {
  std::vector<std::u16string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) {
    if (section.named) names.push_back(section.name);
  }
  return names;
}

// Repeated keys are listed each time they occur. A missing section and one without keys both give
// an empty list.
std::vector<std::u16string> IniDocument::KeyNames(std::u16string_view section) const {
  std::vector<std::u16string> names;
  if (const Section* found = FindSection(section)) {
    names.reserve(found->entries.size());
    for (const Entry& entry : found->entries) names.push_back(entry.key);
  }
  return names;
}

std::string IniDocument::Encode(std::u16string_view text) const {
  if (encoding_ != Encoding::kUtf16Le) return Utf16ToUtf8(text);
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

std::string IniDocument::LineEnd() const { return Encode(crlf_ ? u"\r\n" : u"\n"); }

std::string IniDocument::InsertAt(size_t at, std::u16string_view lines) const {
  std::string out;
  out.reserve(bytes_.size() + lines.size() * 2 + 4);
  out.append(bytes_, 0, at);
  // A last line without its line end gets one before the new lines.
  if (at == dataEnd_ && at > ContentBegin()) {
    const std::string end = Encode(u"\n");
    // Comparing with the encoded "\n" covers CRLF as well, which ends in it. The min keeps the
    // start offset from wrapping below zero when the text is shorter than a line end.
    if (out.compare(out.size() - std::min(out.size(), end.size()), end.size(), end) != 0) {
      out += LineEnd();
    }
  }
  out += Encode(lines);
  // At the end of the file, a stray odd byte of a UTF-16 file is dropped.
  if (at < dataEnd_) out.append(bytes_, at, std::string::npos);
  return out;
}

std::optional<std::string> IniDocument::WithValue(std::u16string_view section,
                                                  std::u16string_view key,
                                                  std::u16string_view value) const {
  // Names are trimmed before the checks, so the text written matches what a later parse will look
  // up.
  section = Trim(section);
  key = Trim(key);
  if (!OneLine(section) || !WritableKey(key) || !OneLine(value)) return std::nullopt;
  const std::u16string eol = crlf_ ? u"\r\n" : u"\n";
  const Section* found = FindSection(section);
  if (found == nullptr) {
    std::u16string lines;
    lines.append(u"[").append(section).append(u"]").append(eol);
    lines.append(key).append(u"=").append(value).append(eol);
    return InsertAt(dataEnd_, lines);
  }
  const auto it = found->keyIndex.find(key);
  if (it == found->keyIndex.end()) {
    // Inserting after the last entry keeps blank lines and comments before the next header behind
    // the new key: adding y=2 to a in "[a]\nx=1\n\n[b]\n" inserts at byte 8, before the blank
    // line.
    const size_t at = found->entries.empty() ? found->headerEnd : found->entries.back().end;
    std::u16string line;
    line.append(key).append(u"=").append(value).append(eol);
    return InsertAt(at, line);
  }
  // The key keeps the spelling the file gives it; the rest of the file stays as it was.
  const Entry& entry = found->entries[it->second];
  std::u16string line;
  line.append(entry.key).append(u"=").append(value);
  std::string out;
  out.reserve(bytes_.size() + value.size() * 2);
  out.append(bytes_, 0, entry.begin);
  out += Encode(line);
  // Resuming at textEnd keeps this line's own line end, whatever the rest of the file uses, or
  // none on an unfinished last line.
  out.append(bytes_, entry.textEnd, std::string::npos);
  return out;
}

// Copies the gaps between ranges. Ranges that touch are fine, but one starting before the previous
// end would make begin - from wrap around.
std::string IniDocument::Without(const std::vector<std::pair<size_t, size_t>>& ranges) const {
  std::string out;
  out.reserve(bytes_.size());
  size_t from = 0;
  for (const auto& [begin, end] : ranges) {
    out.append(bytes_, from, begin - from);
    from = end;
  }
  out.append(bytes_, from, std::string::npos);
  return out;
}

std::optional<std::string> IniDocument::WithoutKey(std::u16string_view section,
                                                   std::u16string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  key = Trim(key);
  std::vector<std::pair<size_t, size_t>> ranges;
  // Scans the entries instead of using keyIndex, which knows just the first of a repeated key;
  // removing that one alone would bring the next duplicate into effect.
  for (const Entry& entry : found->entries) {
    if (IniNameEqual()(entry.key, key)) ranges.emplace_back(entry.begin, entry.end);
  }
  if (ranges.empty()) return std::nullopt;
  return Without(ranges);
}

std::optional<std::string> IniDocument::WithoutSection(std::u16string_view section) const {
  section = Trim(section);
  std::vector<std::pair<size_t, size_t>> ranges;
  // Each section of the name goes, or a later one would become the first and be read. Sections are
  // stored in file order and end where the next begins, which gives Without the ascending ranges
  // it needs.
  for (const Section& each : sections_) {
    if (each.named && IniNameEqual()(each.name, section)) {
      ranges.emplace_back(each.begin, each.end);
    }
  }
  if (ranges.empty()) return std::nullopt;
  return Without(ranges);
}

}  // namespace korvelan::platform
