#include "net/charset.hpp"

#include <optional>
#include <utility>

#include "net/charset_platform.hpp"

namespace lumetra::net {

namespace {

// Each byte as the character with the same number.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// `charset` in upper case, or "" when the bytes are to be read as ISO-8859-1
// (no charset, ISO-8859-1 itself, or a name that is no charset name at all:
// the converter must never see option suffixes such as "//IGNORE").
std::string CharsetName(std::string_view charset) {
  std::string name;
  for (const char c : charset) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
    if (!allowed) return "";
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (name == "ISO-8859-1" || name == "ISO8859-1" || name == "ISO_8859-1" || name == "LATIN1") {
    return "";
  }
  return name;
}

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, std::string_view charset) {
  const std::string name = CharsetName(charset);
  if (name.empty()) return Latin1ToUtf8(bytes);
  std::optional<std::string> text = platform::DecodeNamedCharset(bytes, name);
  if (!text) return Latin1ToUtf8(bytes);  // a name we do not know
  return std::move(*text);
}

std::string EncodeLatin1(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Sequence sequence = NextUtf8Sequence(utf8);
    if (sequence.valid && sequence.code_point <= 0xFF) {
      bytes += static_cast<char>(sequence.code_point);
    } else {
      bytes += '?';
    }
    utf8.remove_prefix(sequence.length);
  }
  return bytes;
}

Utf8Sequence NextUtf8Sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  // C0 and C1 lead only overlong forms of two bytes, F5 and up only code
  // points past U+10FFFF; continuation bytes lead nothing.
  if (lead < 0xC2 || lead > 0xF4) return {};
  const std::size_t length = Utf8LeadLength(lead);
  if (text.size() < length) return {};
  char32_t code_point = lead & (0x7F >> length);  // the lead's payload bits
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // The least code point that needs `length` bytes: below it, an overlong form.
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kMinimum[length] || code_point > 0x10FFFF) return {};
  return {code_point, length, true};
}

}  // namespace lumetra::net
