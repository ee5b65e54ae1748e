// The order in which Windows sorts texts of code page 932 with case ignored: its word sort
// (CompareString with NORM_IGNORECASE), which lstrcmpi and a sorted list box use. Not byte
// order: symbols come first, then digits, letters, kana and kanji; a hyphen or apostrophe
// counts only between texts that are otherwise equal ("ab" < "a-b" < "abc"); full-width
// letters sort with their ASCII forms, hiragana and half-width katakana with katakana.
#ifndef QELTCFG_PLATFORM_TEXT_COLLATE_H
#define QELTCFG_PLATFORM_TEXT_COLLATE_H

#include <string_view>

namespace qelt::text {

// Negative, zero or positive as `a` sorts before, with or after `b`. Zero only for texts that
// differ at most in the case of their letters.
int CollateNoCase(std::string_view a, std::string_view b);

}  // namespace qelt::text

#endif
