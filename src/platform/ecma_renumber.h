// The last step of the translation of an ECMAScript pattern: the draft (ecma_draft.h) becomes
// the final PCRE2 pattern. Internal to the translator.
#ifndef KORVELAN_PLATFORM_ECMA_RENUMBER_H_
#define KORVELAN_PLATFORM_ECMA_RENUMBER_H_

#include <cstdint>

#include "platform/ecma_draft.h"
#include "platform/ecma_pattern.h"

namespace korvelan::platform::detail {

// Numbers every group of `draft` in the order PCRE2 does (by its opening parenthesis), the
// pattern's `userGroups` groups among the hidden ones, and writes result->pcre with the
// placeholders replaced, result->groupNumbers and result->nesting.
void RenumberDraft(const EcmaDraft& draft, uint32_t userGroups, EcmaTranslation* result);

}  // namespace korvelan::platform::detail

#endif  // KORVELAN_PLATFORM_ECMA_RENUMBER_H_
