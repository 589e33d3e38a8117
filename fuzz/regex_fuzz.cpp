// Drives the regular-expression exports with arbitrary patterns and subjects: the whole-value
// test, and a search drained until -1, which must come within a bound set by the subject.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wrapqk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t patternUnits = std::min<size_t>((size - 1) / 2, data[0]);
  std::u16string pattern(patternUnits, u'\0');
  std::memcpy(pattern.data(), data + 1, patternUnits * 2);
  pattern.resize(std::char_traits<char16_t>::length(pattern.c_str()));
  const size_t rest = size - 1 - patternUnits * 2;
  std::u16string subject(rest / 2, u'\0');
  std::memcpy(subject.data(), data + 1 + patternUnits * 2, subject.size() * 2);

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
