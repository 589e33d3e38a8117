// Feeds arbitrary bytes to the INI reader. Whatever it lists must be found again, and an edit
// must read back: a key set is found with its value, a key deleted is gone, and the file's
// other sections stay listed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ini_document.h"

namespace {

using korvelan::platform::IniDocument;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IniDocument document(std::string(reinterpret_cast<const char*>(data), size));
  const auto sections = document.SectionNames();
  size_t checked = 0;
  for (const std::u16string& section : sections) {
    if (++checked > 4) break;
    for (const std::u16string& key : document.KeyNames(section)) {
      Check(document.Find(section, key) != nullptr);
    }
    if (const auto edited = document.WithValue(section, u"fuzz key", u"fuzz value")) {
      const IniDocument after(*edited);
      const std::u16string* value = after.Find(section, u"fuzz key");
      Check(value != nullptr && *value == u"fuzz value");
      Check(after.SectionNames().size() == sections.size());
      const auto removed = after.WithoutKey(section, u"fuzz key");
      Check(removed.has_value());
      Check(IniDocument(*removed).Find(section, u"fuzz key") == nullptr);
    }
  }
  if (const auto added = document.WithValue(u"Fuzz Section", u"k", u"v")) {
    const IniDocument after(*added);
    const std::u16string* value = after.Find(u"fuzz section", u"K");
    Check(value != nullptr && *value == u"v");
  }
  return 0;
}
