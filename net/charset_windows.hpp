#pragma once
// Text as Windows' own calls take it: UTF-16 ("wide") text for the W calls,
// the ANSI code page for files others read. Windows sources only.

#include <string>
#include <string_view>

namespace lumetra::net {

/// UTF-8 to UTF-16; a byte no well-formed sequence starts becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
/// `text` in the ANSI code page; a character it lacks becomes the system's
/// substitute character.
std::string EncodeForAnsiCodePage(std::wstring_view text);

}  // namespace lumetra::net
