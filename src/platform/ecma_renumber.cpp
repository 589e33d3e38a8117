#include "platform/ecma_renumber.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/decimal.h"

namespace korvelan::platform::detail {

// The rescan relies on the draft's invariant (ecma_draft.h): an unescaped '(' opens a group
// and ')' closes one, a placeholder unit is a placeholder. A group is numbered when its '(' is
// followed by neither '?' (non-capturing groups, assertions, callouts, subroutine calls, the
// DEFINE group) nor kHiddenOpen (the translation's own groups, numbered as hidden ones).
void RenumberDraft(const EcmaDraft& draft, uint32_t userGroups, EcmaTranslation* result) {
  const std::u16string& text = draft.Text();
  std::vector<uint32_t> user(size_t{userGroups} + 1, 0);
  std::vector<uint32_t> hidden(size_t{draft.HiddenGroups()} + 1, 0);
  uint32_t number = 0, users = 0;
  const auto readNumber = [&](size_t* at) {
    uint32_t n = 0;
    while (*at < text.size() && text[*at] >= u'0' && text[*at] <= u'9')
      n = n * 10 + (text[(*at)++] - u'0');
    return n;
  };
  uint32_t depth = 0;
  result->nesting = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\') {
      ++i;
    } else if (text[i] == kOptionalOpen || text[i] == kOptionalClose) {
      size_t at = i + 1;
      if (draft.Optional(readNumber(&at)).rewrite) {
        if (text[i] == kOptionalOpen) {
          result->nesting = std::max(result->nesting, ++depth);
        } else {
          --depth;
        }
      }
      i = at;  // the closing placeholder
    } else if (text[i] == u')') {
      --depth;
    } else if (text[i] == u'(') {
      result->nesting = std::max(result->nesting, ++depth);
      if (text.compare(i, kDefine.size(), kDefine) == 0) {
        i += kDefine.size() - 1;
      } else if (i + 1 < text.size() && text[i + 1] == kHiddenOpen) {
        size_t at = i + 2;
        hidden[readNumber(&at)] = ++number;
      } else if (i + 1 == text.size() || text[i + 1] != u'?') {
        user[++users] = ++number;
      }
    }
  }
  std::u16string& pcre = result->pcre;
  pcre.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == kHiddenOpen) {
      size_t at = i + 1;
      readNumber(&at);
      i = at;  // the closing kHiddenOpen
    } else if (c == kOptionalOpen || c == kOptionalClose) {
      size_t at = i + 1;
      const OptionalWideSet& candidate = draft.Optional(readNumber(&at));
      if (c == kOptionalOpen) {
        if (candidate.rewrite) pcre += u"(?:";
      } else if (candidate.rewrite) {
        pcre += candidate.inner;
        pcre += u')';
        pcre += candidate.outer;
      } else {
        pcre += candidate.plain;
      }
      i = at;
    } else if (c == kUserGroup || c == kHiddenGroup) {
      size_t at = i + 1;
      const uint32_t n = readNumber(&at);
      AppendDecimal(pcre, c == kUserGroup ? user[n] : hidden[n]);
      i = at - 1;
    } else {
      pcre += c;
    }
  }
  result->groupNumbers = std::move(user);
}

}  // namespace korvelan::platform::detail
