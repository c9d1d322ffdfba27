#include "net/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <cctype>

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

bool IsLatin1Name(std::string_view charset) {
  std::string lower;
  for (char c : charset) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.empty() || lower == "iso-8859-1" || lower == "latin1" || lower == "iso8859-1";
}

// Owns one iconv conversion descriptor.
class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, std::string_view charset) {
  if (IsLatin1Name(charset)) return Latin1ToUtf8(bytes);
  Converter converter{std::string(charset)};
  if (!converter.ok()) return Latin1ToUtf8(bytes);  // a name we do not know

  // Four bytes out per byte in is enough for every charset iconv knows, and
  // for the three-byte U+FFFD that stands in for a byte it cannot read.
  std::string text(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out = text.data();
  size_t out_left = text.size();
  while (in_left > 0) {
    if (iconv(converter.get(), &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || out_left < 3) break;
    // A sequence the charset does not allow, or one cut off at the end.
    for (const char byte : {'\xEF', '\xBF', '\xBD'}) *out++ = byte;
    out_left -= 3;
    ++in;
    --in_left;
  }
  text.resize(static_cast<size_t>(out - text.data()));
  return text;
}

std::string EncodeLatin1(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
      ++i;
      continue;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 2 && i + 1 < utf8.size() && lead <= 0xC3) {
      bytes += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
    } else {
      bytes += '?';  // outside ISO-8859-1 (or not UTF-8 at all)
    }
    i += length;
  }
  return bytes;
}

}  // namespace lumetra::net
