/*
 * Checks an INI document that is built from a file's raw bytes, looked up by section and key, and
 * edited. Lookups give UTF-16 text, while an edit leaves the document alone and returns the bytes
 * of the whole new file, or nullopt when it is refused or finds nothing to delete. The tables
 * therefore hold contents as bytes, since encoding, byte order mark and line ends are part of what
 * must survive. Written files are parsed again to see that the value comes back.
 */
#include "platform/ini_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf8.h"

namespace korvelan::platform {
namespace {

std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Turns the null pointer of a missing key into nullopt, which keeps it apart from a key with an
// empty value.
std::optional<std::string> Find(const IniDocument& document, std::u16string_view section,
                                std::u16string_view key) {
  const std::u16string* value = document.Find(section, key);
  if (value == nullptr) return std::nullopt;
  return U8(*value);
}

// Puts the byte order mark first and then the low byte of each unit: U+20AC becomes AC 20.
std::string Utf16Le(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// An expected value of nullopt means that the key must not be found; an empty string means that it
// is there without text.
struct ReadCase {
  const char* name;
  std::string content;
  std::u16string section;
  std::u16string key;
  std::optional<std::string> expected;
};

// Names are trimmed and compared without regard to ASCII case, in the file and in the query alike.
// A value loses one pair of matching quotes, and the blanks inside them stay. Of duplicates the
// first wins and sections are not merged: with b only in the second [e], looking it up in E finds
// nothing. A header without its closing bracket still ends the section before it, so the keys
// below it belong nowhere.
TEST(IniDocument, ReadsAsTheWindowsProfileFunctions) {
  const ReadCase cases[] = {
      {"plain", "[Env]\nKey=value\n", u"Env", u"Key", "value"},
      {"names ignore ASCII case", "[ENV]\nkEY=v\n", u"env", u"Key", "v"},
      {"non-ASCII letters keep their case", "[\xC3\x84]\nk=v\n", u"\u00E4", u"k", std::nullopt},
      {"blanks around names and value", "  [ Env ]  \n  Key  =  a b  \n", u"Env", u"Key", "a b"},
      {"query names are trimmed", "[Env]\nKey=v\n", u" Env ", u"\tKey ", "v"},
      {"double quotes", "[E]\nk=\" a \"\n", u"E", u"k", " a "},
      {"single quotes", "[E]\nk='x'\n", u"E", u"k", "x"},
      {"unmatched quotes stay", "[E]\nk=\"x'\n", u"E", u"k", "\"x'"},
      {"a lone quote stays", "[E]\nk=\"\n", u"E", u"k", "\""},
      {"value keeps later equal signs", "[E]\nk=a=b\n", u"E", u"k", "a=b"},
      {"empty value", "[E]\nk=\n", u"E", u"k", ""},
      {"empty key name", "[E]\n=v\n", u"E", u"", "v"},
      {"comment line", "[E]\n;k=v\n", u"E", u";k", std::nullopt},
      {"indented comment", "[E]\n  ; k=v\n", u"E", u"; k", std::nullopt},
      {"CRLF", "[E]\r\nk=v\r\nj=w\r\n", u"E", u"j", "w"},
      {"last line without line end", "[E]\nk=v", u"E", u"k", "v"},
      {"UTF-8 BOM", "\xEF\xBB\xBF[E]\nk=v\n", u"E", u"k", "v"},
      {"UTF-8 text", "[E]\nk=\xE2\x82\xAC\n", u"E", u"k", "\xE2\x82\xAC"},
      {"UTF-16LE", Utf16Le(u"[E]\r\nk=\u20AC\r\n"), u"E", u"k", "\xE2\x82\xAC"},
      {"UTF-16LE odd last byte", Utf16Le(u"[E]\nk=v") + "x", u"E", u"k", "v"},
      {"first duplicate section wins", "[E]\na=1\n[e]\na=2\nb=3\n", u"E", u"b", std::nullopt},
      {"first duplicate key wins", "[E]\na=1\nA=2\n", u"E", u"a", "1"},
      {"keys before any section", "k=v\n[E]\n", u"", u"k", std::nullopt},
      {"line without equal sign", "[E]\nk\n", u"E", u"k", std::nullopt},
      {"unterminated header opens no section", "[E\nk=v\n", u"E", u"k", std::nullopt},
      {"unterminated header ends the section", "[A]\n[B\nk=v\n", u"A", u"k", std::nullopt},
      {"last bracket ends the name", "[a]b] x\nk=v\n", u"a]b", u"k", "v"},
      {"invalid UTF-8", "[E]\nk=\xFF\n", u"E", u"k", "\xEF\xBF\xBD"},
      {"NUL in a value", std::string("[E]\nk=a\0b\n", 10), u"E", u"k", std::string("a\0b", 3)},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IniDocument document(c.content);
    EXPECT_EQ(Find(document, c.section, c.key), c.expected);
  }
}

TEST(IniDocument, ListsSectionsAndKeysInFileOrder) {
  const IniDocument document(
      "; top\n[Gamma]\nz=1\n;c=0\na=2\nnoequals\n[Alpha]\n[Beta]\nk=\n[gamma]\nq=1\n[Bad\n");
  // The list has both Gamma and gamma, although a lookup by name reaches only the first. That is
  // why the keys of GAMMA are z and a, without q.
  EXPECT_EQ(document.SectionNames(),
            (std::vector<std::u16string>{u"Gamma", u"Alpha", u"Beta", u"gamma"}));
  EXPECT_EQ(document.KeyNames(u"GAMMA"), (std::vector<std::u16string>{u"z", u"a"}));
  EXPECT_EQ(document.KeyNames(u"Beta"), (std::vector<std::u16string>{u"k"}));
  EXPECT_TRUE(document.KeyNames(u"Alpha").empty());
  EXPECT_TRUE(document.KeyNames(u"Missing").empty());
  EXPECT_TRUE(IniDocument().SectionNames().empty());
}

// Both before and after are whole files, so a row also fails when an edit disturbs a line it
// should not touch.
struct EditCase {
  const char* name;
  std::string before;
  std::u16string section;
  std::u16string key;
  std::u16string value;
  std::string after;
};

// A replaced line is rewritten without its spacing but with the file's spelling of the key:
// writing K over "k = old" gives "k=new". A new key goes right after the section's last key, ahead
// of the blank and comment lines that lead to the next section. Added lines use the file's own
// line end, and a last line without one gets it first, so "[E]\r\na=1" does not run into the new
// header.
TEST(IniDocument, WriteKeepsEveryOtherLine) {
  const EditCase cases[] = {
      {"new file", "", u"E", u"k", u"v", "[E]\nk=v\n"},
      {"replace keeps comments and spacing", "; c\n[E]\n  a = 1 ; x\nk = old\n\n[F]\n", u"e", u"K",
       u"new", "; c\n[E]\n  a = 1 ; x\nk=new\n\n[F]\n"},
      {"replace keeps CRLF", "[E]\r\nk=1\r\nj=2\r\n", u"E", u"k", u"3", "[E]\r\nk=3\r\nj=2\r\n"},
      {"add after the section's last key", "[E]\na=1\n\n; next\n[F]\nb=2\n", u"E", u"c", u"3",
       "[E]\na=1\nc=3\n\n; next\n[F]\nb=2\n"},
      {"add into an empty section", "[E]\n[F]\n", u"E", u"c", u"3", "[E]\nc=3\n[F]\n"},
      {"add after a header without line end", "[E]", u"E", u"c", u"3", "[E]\nc=3\n"},
      {"add after a key without line end", "[E]\na=1", u"E", u"c", u"3", "[E]\na=1\nc=3\n"},
      {"new section at the end", "[E]\na=1\n", u"F", u"b", u"2", "[E]\na=1\n[F]\nb=2\n"},
      {"new section with CRLF", "[E]\r\na=1", u"F", u"b", u"2", "[E]\r\na=1\r\n[F]\r\nb=2\r\n"},
      {"BOM kept", "\xEF\xBB\xBF[E]\nk=1\n", u"E", u"k", u"\u20AC",
       "\xEF\xBB\xBF[E]\nk=\xE2\x82\xAC\n"},
      {"BOM-only file", "\xEF\xBB\xBF", u"E", u"k", u"v", "\xEF\xBB\xBF[E]\nk=v\n"},
      {"UTF-16LE kept", Utf16Le(u"[E]\r\nk=1\r\n"), u"E", u"j", u"\u20AC",
       Utf16Le(u"[E]\r\nk=1\r\nj=\u20AC\r\n")},
      {"invalid bytes of other lines kept", "[E]\nx=\xFF\xFE\nk=1\n", u"E", u"k", u"2",
       "[E]\nx=\xFF\xFE\nk=2\n"},
      {"empty key name", "[E]\n", u"E", u"", u"v", "[E]\n=v\n"},
      {"first of duplicate sections", "[E]\n[E]\nk=1\n", u"E", u"k", u"2", "[E]\nk=2\n[E]\nk=1\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto after = IniDocument(c.before).WithValue(c.section, c.key, c.value);
    ASSERT_TRUE(after.has_value());
    // Comparing bytes shows that other lines are copied, not decoded and encoded again: that would
    // turn the invalid byte FF into EF BF BD.
    EXPECT_EQ(*after, c.after);
    EXPECT_EQ(Find(IniDocument(*after), c.section, c.key), U8(c.value));
  }
}

// Nearly all of these would read back as something else. The value "a\nb=c" would add a key b, the
// section "E\n[F" would open F, the key "a=b" would be split at its first equal sign, and a key
// starting with a bracket or semicolon would become a header or a comment. A NUL is refused in a
// written value although one already in a file can be read.
TEST(IniDocument, RefusesTextsThatWouldChangeTheFile) {
  const IniDocument document("[E]\nk=1\n");
  const struct {
    std::u16string section, key, value;
  } refused[] = {
      {u"E", u"k", u"a\nb=c"}, {u"E", u"k", u"a\rb"}, {u"E", u"k", std::u16string(u"a\0b", 3)},
      {u"E\n[F", u"k", u"v"},  {u"E", u"a=b", u"v"},  {u"E", u"[x", u"v"},
      {u"E", u";x", u"v"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(U8(c.section + u"|" + c.key + u"|" + c.value));
    EXPECT_FALSE(document.WithValue(c.section, c.key, c.value).has_value());
  }
}

TEST(IniDocument, DeletesKeysAndSections) {
  const IniDocument document("[E]\nk=1\nj=2\nK = 3\n[F]\nk=4\n[e]\nk=5\n");
  // Every k of the first matching section goes, "K = 3" too, because removing only k=1 would bring
  // the 3 to light. The k in F and the one in the later [e] stay.
  EXPECT_EQ(document.WithoutKey(u"e", u"k"), "[E]\nj=2\n[F]\nk=4\n[e]\nk=5\n");
  EXPECT_FALSE(document.WithoutKey(u"E", u"missing").has_value());
  EXPECT_FALSE(document.WithoutKey(u"Missing", u"k").has_value());
  // Here the later [e] goes as well; left in place, it would become the first match and its k=5
  // would appear under E.
  EXPECT_EQ(document.WithoutSection(u"E"), "[F]\nk=4\n");
  EXPECT_FALSE(document.WithoutSection(u"G").has_value());
  // The k=5 of the second [e] is still in the file, but the first section hides it, so the deleted
  // key stays gone for lookups.
  const IniDocument deleted(*document.WithoutKey(u"E", u"k"));
  EXPECT_EQ(deleted.Find(u"E", u"k"), nullptr);
}

}  // namespace
}  // namespace korvelan::platform
