#pragma once
// Bytes to text and back: the one place that knows about character sets.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumetra::net {

/// Decodes `bytes` in `charset` (a Content-Type charset name) to UTF-8. An
/// empty or unknown charset is ISO-8859-1: each byte is the character with the
/// same number. A byte-order mark stays in the text. A byte sequence the
/// charset does not allow becomes U+FFFD.
std::string DecodeToUtf8(std::string_view bytes, std::string_view charset);

/// Encodes UTF-8 text as ISO-8859-1; characters outside it become "?", and so
/// does each byte that is not part of a UTF-8 sequence.
std::string EncodeLatin1(std::string_view utf8);

/// The bytes a UTF-8 sequence that starts with `lead` claims by its lead byte
/// alone: 4, 3 or 2 for the lead bytes of the longer forms, 1 for anything
/// else (ASCII, and continuation bytes, which start nothing). Whether the
/// sequence is there and well formed is the caller's to check.
inline std::size_t Utf8LeadLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

/// One UTF-8 sequence at the start of a text.
struct Utf8Sequence {
  char32_t code_point = 0;  ///< meaningful only when `valid`
  std::size_t length = 1;   ///< bytes it takes; 1 for a byte that starts no valid sequence
  bool valid = false;
};

/// Reads the sequence that starts `text` (which must not be empty). Overlong
/// forms, stray continuation bytes and cut-off sequences are not valid; a lone
/// surrogate (ED A0..BF xx) counts as one character, as UTF-16 text holds it.
Utf8Sequence NextUtf8Sequence(std::string_view text);

// What the system's own calls take, in charset_posix.hpp (the locale's
// character set) and charset_windows.hpp (UTF-16 and the ANSI code page).

}  // namespace lumetra::net
