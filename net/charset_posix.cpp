// Charset decoding with the C library's iconv.
#include "net/charset_platform.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace lumetra::net::platform {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// iconv's plain UTF-16 and UTF-32 swallow the byte-order mark, which must
// stay in the text; naming the byte order keeps it. Without a mark the text
// is little-endian, as Windows reads these names.
std::string IconvName(const std::string& name, std::string_view bytes) {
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

std::optional<std::string> DecodeNamedCharset(std::string_view bytes, const std::string& name) {
  Converter converter{IconvName(name, bytes)};
  if (!converter.ok()) return std::nullopt;
  return converter.Convert(bytes);
}

}  // namespace lumetra::net::platform
