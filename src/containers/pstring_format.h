// The rewrite of a printf format that makes every integer conversion take a 64-bit argument.
#ifndef KORVELAN_CONTAINERS_PSTRING_FORMAT_H_
#define KORVELAN_CONTAINERS_PSTRING_FORMAT_H_

#include <cstddef>

namespace korvelan {

// Units (the NUL included) that RewriteFormat64 may write for `format`: its length, three more
// for every percent sign, and one.
size_t RewriteFormat64Capacity(const char16_t* format) noexcept;

// Copies `format` up to its NUL into `destination` (which holds RewriteFormat64Capacity units)
// and terminates it. Behind every percent sign the flag, width and precision units
// "0123456789+-*.# " are copied; one l that follows them is dropped when an integer conversion
// d o u x X i comes next, which gets the prefix I64 instead; any other unit ends the
// conversion unchanged (an l dropped before it is written back). So %d and %ld become %I64d,
// %5lu %5I64u, and %lld, %hd, %I64d, %ls, %f and %% stay.
void RewriteFormat64(char16_t* destination, const char16_t* format) noexcept;

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_PSTRING_FORMAT_H_
