// The content of one INI file, parsed as the Windows profile functions read it, with edits that
// keep every line they do not touch exactly as it was.
//
// Reading: section and key names match ignoring the case of ASCII letters; blanks around names
// and values are trimmed; a value enclosed in a matching pair of quotes (" or ') is read
// without them; lines whose first non-blank character is ';' are comments; lines without '='
// inside a section, and lines before the first section, are kept but never read; so are the
// lines after a "[" line without "]", up to the next header. CRLF and LF line ends; UTF-8 with
// or without a byte-order mark and UTF-16LE with one. Where a section or a key appears twice,
// the first one is read. Any bytes parse; invalid text becomes U+FFFD.
//
// An object never changes after it is made; it may be shared between threads.
#ifndef KORVELAN_PLATFORM_INI_DOCUMENT_H_
#define KORVELAN_PLATFORM_INI_DOCUMENT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvelan::platform {

// Hash and equality of names ignoring the case of ASCII letters, for heterogeneous look-ups.
struct IniNameHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view name) const noexcept;
};
struct IniNameEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const noexcept;
};

class IniDocument {
 public:
  enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le };

  // An empty document: a file that does not exist yet (written as UTF-8 without BOM, LF).
  IniDocument() = default;
  // Parses the bytes of a file; never fails.
  explicit IniDocument(std::string bytes);

  const std::string& Bytes() const { return bytes_; }
  Encoding FileEncoding() const { return encoding_; }

  // The value of the key in the first section of that name; nothing when the key is missing.
  const std::u16string* Find(std::u16string_view section, std::u16string_view key) const;
  // The section names in file order, as written.
  std::vector<std::u16string> SectionNames() const;
  // The key names of the first section of that name, in file order, as written.
  std::vector<std::u16string> KeyNames(std::u16string_view section) const;

  // The file's new content with the key set to the value, adding the section and the key where
  // missing; nothing when a name or the value cannot be written without changing the meaning of
  // the file (a line break or NUL anywhere, '=' in the key, a key that starts with '[' or ';').
  std::optional<std::string> WithValue(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view value) const;
  // The file's new content without the key (every line of it in that section); nothing when
  // there is no such key.
  std::optional<std::string> WithoutKey(std::u16string_view section, std::u16string_view key) const;
  // The file's new content without the section (every section of that name, with its lines);
  // nothing when there is no such section.
  std::optional<std::string> WithoutSection(std::u16string_view section) const;

 private:
  struct Entry {
    std::u16string key;
    std::u16string value;
    size_t begin = 0;    // first byte of the line
    size_t textEnd = 0;  // end of the line's text, before its line end
    size_t end = 0;      // first byte after the line end
  };
  struct Section {
    std::u16string name;
    bool named = true;     // false for a header without "]", which no look-up finds
    size_t begin = 0;      // first byte of the header line
    size_t headerEnd = 0;  // first byte after the header line
    size_t end = 0;        // first byte of the next header, or the end of the file
    std::vector<Entry> entries;
    std::unordered_map<std::u16string, size_t, IniNameHash, IniNameEqual> keyIndex;
  };

  void Parse();
  void AddLine(std::u16string_view line, size_t begin, size_t textEnd, size_t end);
  const Section* FindSection(std::u16string_view name) const;
  std::string Encode(std::u16string_view text) const;
  std::string LineEnd() const;
  // The first byte after the byte-order mark.
  size_t ContentBegin() const;
  // The file with `lines` (complete, with line ends) inserted at the byte `at`.
  std::string InsertAt(size_t at, std::u16string_view lines) const;
  // The file without the byte ranges, which are ascending and disjoint.
  std::string Without(const std::vector<std::pair<size_t, size_t>>& ranges) const;

  std::string bytes_;
  Encoding encoding_ = Encoding::kUtf8;
  bool crlf_ = false;
  size_t dataEnd_ = 0;  // end of the last whole unit
  std::vector<Section> sections_;
  std::unordered_map<std::u16string, size_t, IniNameHash, IniNameEqual> sectionIndex_;
};

}  // namespace korvelan::platform

#endif  // KORVELAN_PLATFORM_INI_DOCUMENT_H_
