#pragma once
// Unicode's canonical composition (NFC) as far as the characters of Windows-1252 go: the
// decomposed forms that some keyboards and platforms send ("e" followed by U+0301) become the
// one character the code page holds ("é"), and the few characters whose NFC is one of its
// characters (U+212B ANGSTROM SIGN is "Å") become it. Whatever has no composed form in the
// code page is left as it is, for the code-page check to name. Windows-1252 holds no character
// of two marks, so composing a letter with the mark right after it is the whole of NFC here.
//
// A table of our own rather than ICU: it is all the code page needs, and the same on every
// system the program is built for, the Windows builds included.

#include <string>
#include <string_view>

namespace zelta::text {

// Whether `utf8` may change under composeForWindows1252 (a quick look, for the common text that
// holds nothing to compose).
bool mayCompose(std::string_view utf8);

// The text with every composable sequence composed; valid UTF-8 in, valid UTF-8 out (a text
// that is not valid UTF-8 comes back unchanged).
std::string composeForWindows1252(std::string_view utf8);

} // namespace zelta::text
