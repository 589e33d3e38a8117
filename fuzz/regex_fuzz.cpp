// Drives the regular-expression exports with arbitrary patterns and subjects: the whole-value
// test, and a search drained until -1, which must come within a bound set by the subject.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wrapqk.h"

namespace {

// One unit per byte, so that pattern syntax is dense; 0xFF takes the next two bytes as a unit,
// and 0xF8-0xFE stand for units that matter to ECMAScript (surrogates, line terminators, white
// space outside ASCII; a last 0xFF is U+FFFF).
std::u16string Units(const uint8_t* data, size_t size) {
  static const char16_t kSpecial[8] = {0xD83D, 0xDE00, 0x2028, 0x2029,
                                       0x00A0, 0xFEFF, 0x0085, 0xFFFF};
  std::u16string out;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      out += static_cast<char16_t>(data[i + 1] | data[i + 2] << 8);
      i += 2;
    } else if (data[i] >= 0xF8) {
      out += kSpecial[data[i] - 0xF8];
    } else {
      out += static_cast<char16_t>(data[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t patternBytes = std::min<size_t>(size - 1, data[0]);
  std::u16string pattern = Units(data + 1, patternBytes);
  pattern.resize(std::char_traits<char16_t>::length(pattern.c_str()));
  const std::u16string subject = Units(data + 1 + patternBytes, size - 1 - patternBytes);

  void* h = QKStringCreate();
  QKStringNSet(h, subject.data(), subject.size());
  const int32_t whole = QKStringRegexMatch(h, pattern.c_str());
  if (whole != 0 && whole != 1) std::abort();
  if (QKStringRegexSearchStart(h, pattern.c_str()) == 1) {
    std::vector<char16_t> dst(QKStringSize(h));
    // Every match consumes a unit or is followed by a step of one, and hands out at most
    // 1 + groups texts (a pattern has fewer groups than units).
    const size_t bound = (subject.size() + 2) * (pattern.size() + 2);
    size_t calls = 0;
    while (QKStringRegexSearchNext(h, dst.data()) != -1) {
      if (++calls > bound) std::abort();
    }
    std::vector<char16_t> untouched(1, u'#');
    if (QKStringRegexSearchNext(h, untouched.data()) != 0 || untouched[0] != u'#') std::abort();
  }
  QKStringDelete(h);
  return 0;
}
