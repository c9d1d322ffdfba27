#include "net/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace lumetra::net {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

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

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The name to hand iconv for `charset`, or "" when the bytes are to be read as
// ISO-8859-1 (no charset, ISO-8859-1 itself, or a name that is no charset name
// at all: iconv must never see option suffixes such as "//IGNORE").
std::string IconvName(std::string_view charset, std::string_view bytes) {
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
  // iconv's plain UTF-16 and UTF-32 swallow the byte-order mark, which must
  // stay in the text; naming the byte order keeps it. Without a mark the text
  // is little-endian, as Windows reads these names.
  if (name == "UTF-16" || name == "UTF16") {
    return StartsWith(bytes, "\xFE\xFF") ? "UTF-16BE" : "UTF-16LE";
  }
  if (name == "UTF-32" || name == "UTF32") {
    return StartsWith(bytes, std::string_view("\0\0\xFE\xFF", 4)) ? "UTF-32BE" : "UTF-32LE";
  }
  return name;
}

// Owns one iconv conversion descriptor towards UTF-8.
class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `bytes`; each sequence the charset does not allow, and a
  // sequence cut off at the end, becomes U+FFFD. The output grows as needed.
  std::string Convert(std::string_view bytes) {
    std::string text(bytes.size() * 2 + 16, '\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    for (bool done = false; !done;) {
      char* out = text.data() + used;
      std::size_t out_left = text.size() - used;
      const bool flushing = in_left == 0;  // the last call writes any pending shift state
      const std::size_t result = flushing ? iconv(cd_, nullptr, nullptr, &out, &out_left)
                                          : iconv(cd_, &in, &in_left, &out, &out_left);
      const int error = errno;
      used = static_cast<std::size_t>(out - text.data());
      if (result != static_cast<std::size_t>(-1)) {
        done = flushing;
      } else if (error == E2BIG) {
        text.resize(text.size() * 2);
      } else {
        if (text.size() - used < 3) text.resize(text.size() * 2);
        std::memcpy(text.data() + used, kReplacement, 3);
        used += 3;
        if (error == EINVAL) {
          in_left = 0;  // cut off at the end: one replacement for the rest
        } else {
          ++in;
          --in_left;
        }
      }
    }
    text.resize(used);
    return text;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, std::string_view charset) {
  const std::string name = IconvName(charset, bytes);
  if (name.empty()) return Latin1ToUtf8(bytes);
  Converter converter{name};
  if (!converter.ok()) return Latin1ToUtf8(bytes);  // a name we do not know
  return converter.Convert(bytes);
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
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return {};  // a continuation byte, or a lead byte no valid sequence has
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF) return {};
  return {code_point, length, true};
}

}  // namespace lumetra::net
