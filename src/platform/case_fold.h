#pragma once
// Letters in either case: Unicode's simple case folding, one code point to
// one code point (CaseFolding.txt, status C and S). Two names are the same
// but for case exactly when their folds are equal: "Ä" and "ä", "Σ", "σ"
// and "ς", the Kelvin sign and "k". A fold that would take more than one
// code point ("ß" as "ss") is not made, as RE2's (?i) does not make it, so
// every search kind ignores case by one rule.

#include <string>
#include <string_view>

namespace platform {

// The fold of one code point; itself when it has none.
char32_t foldCase(char32_t codePoint);

// Each code point of UTF-8 text folded, appended to out. A byte that is not
// part of valid UTF-8 is kept as it is, so text in another encoding still
// folds its ASCII letters and compares with itself.
void appendFoldedUtf8(std::string_view text, std::string& out);
std::string foldedUtf8(std::string_view text);

}  // namespace platform
