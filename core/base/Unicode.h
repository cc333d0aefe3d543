#pragma once

// Unicode helpers over UTF-8 std::string. Three units of text are kept apart on purpose:
// bytes (std::string::size), scalars (code points) and characters (extended grapheme
// clusters). Callers name the one their rule counts in.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::unicode {

// Decodes the scalar at `pos` and advances `pos` past it. Ill-formed sequences decode one
// byte at a time as U+FFFD. Returns false at the end of the text.
bool nextScalar(std::string_view text, std::size_t& pos, char32_t& scalar);

void appendScalar(std::string& out, char32_t scalar);
std::u32string toScalars(std::string_view text);
std::string fromScalars(std::u32string_view scalars);
std::size_t scalarCount(std::string_view text);
bool isValidUtf8(std::string_view text);

// Extended grapheme clusters, the user-perceived characters.
std::size_t characterCount(std::string_view text);
// The first `count` characters (all of them when there are fewer).
std::string_view characterPrefix(std::string_view text, std::size_t count);
// The longest prefix of whole characters that fits in `maxBytes` UTF-8 bytes.
std::string_view characterPrefixFittingBytes(std::string_view text, std::size_t maxBytes);
// The longest prefix of whole characters that holds at most `maxScalars` scalars.
std::string_view characterPrefixFittingScalars(std::string_view text, std::size_t maxScalars);

// The three white-space sets in use:
// White_Space property.
bool isWhiteSpaceProperty(char32_t scalar);
// "whitespaces": general category Zs plus TAB.
bool isWhitespace(char32_t scalar);
// "whitespaces and newlines": Z* plus TAB, U+000A to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t scalar);

std::string_view trimWhiteSpaceProperty(std::string_view text);
std::string_view trimWhitespaces(std::string_view text);
std::string_view trimWhitespacesAndNewlines(std::string_view text);

// Canonical composition (NFC) and canonical equivalence.
std::string nfc(std::string_view text);
bool isNFC(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full case mapping in the root locale ("ß" uppercases to "SS").
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

// Equal ignoring case and canonical differences: full case folding of both texts, as a
// user would compare two names ("Straße" equals "STRASSE").
bool caseInsensitiveEqual(std::string_view a, std::string_view b);

// The digits of a text as ASCII: every character that is one scalar whose numeric value is a
// whole number from 0 to 9 becomes that ASCII digit (full-width and Arabic-Indic digits
// count); everything else, a digit with a combining mark included, is dropped.
std::string asciiDigits(std::string_view text);
// Case and diacritic folding without a locale, for searching: full case folding ("ß" folds
// to "ss") after the nonspacing marks of the canonical decomposition are dropped ("É" to "e").
// The result is NFC.
std::string foldedForSearch(std::string_view text);

} // namespace vantorel::unicode
