#pragma once
// Bytes to text and back: the one place that knows about character sets.

#include <string>
#include <string_view>

namespace lumetra::net {

/// Decodes `bytes` in `charset` (a Content-Type charset name) to UTF-8. An
/// empty or unknown charset is ISO-8859-1: each byte is the character with the
/// same number. A byte-order mark stays in the text.
std::string DecodeToUtf8(std::string_view bytes, std::string_view charset);

/// Encodes UTF-8 text as ISO-8859-1; characters outside it become "?".
std::string EncodeLatin1(std::string_view utf8);

}  // namespace lumetra::net
