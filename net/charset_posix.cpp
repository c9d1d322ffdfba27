// Charset conversion with the C library's iconv.
#include "net/charset.hpp"
#include "net/charset_posix.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "net/charset_platform.hpp"

namespace lumetra::net {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Owns one iconv conversion descriptor.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// iconv's plain UTF-16 and UTF-32 swallow the byte-order mark, which must
// stay in the text; naming the byte order keeps it. Without a mark the text
// is little-endian, as Windows reads these names.
std::string IconvName(const std::string& name, std::string_view bytes) {
  if (name == "UTF-16" || name == "UTF16") {
    return bytes.starts_with("\xFE\xFF") ? "UTF-16BE" : "UTF-16LE";
  }
  if (name == "UTF-32" || name == "UTF32") {
    return bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)) ? "UTF-32BE" : "UTF-32LE";
  }
  return name;
}

// Converts all of `bytes` to UTF-8; each sequence the charset does not allow,
// and a sequence cut off at the end, becomes U+FFFD. The output grows as
// needed.
std::string ConvertToUtf8(Iconv& converter, std::string_view bytes) {
  std::string text(bytes.size() * 2 + 16, '\0');
  std::size_t used = 0;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  for (bool done = false; !done;) {
    char* out = text.data() + used;
    std::size_t out_left = text.size() - used;
    const bool flushing = in_left == 0;  // the last call writes any pending shift state
    const std::size_t result = flushing ? iconv(converter.get(), nullptr, nullptr, &out, &out_left)
                                        : iconv(converter.get(), &in, &in_left, &out, &out_left);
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

// The bytes of the UTF-8 sequence at the start of `text` when its lead byte's
// continuation bytes are all there, else 1: one "?" stands for either.
std::size_t SequenceOrByteLength(std::string_view text) {
  const std::size_t length = Utf8LeadLength(static_cast<unsigned char>(text[0]));
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

namespace platform {

std::optional<std::string> DecodeNamedCharset(std::string_view bytes, const std::string& name) {
  Iconv converter("UTF-8", IconvName(name, bytes).c_str());
  if (!converter.ok()) return std::nullopt;
  return ConvertToUtf8(converter, bytes);
}

}  // namespace platform

// Without //TRANSLIT, iconv stops at a character the set lacks with EILSEQ;
// we put "?" in its place and go on after it.
std::string EncodeFromUtf8(std::string_view utf8, const std::string& codeset) {
  Iconv converter(codeset.c_str(), "UTF-8");
  if (!converter.ok()) return std::string(utf8);  // a set iconv cannot write

  std::string bytes;
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char chunk[256];
  while (in_left > 0) {
    char* out = chunk;
    std::size_t out_left = sizeof chunk;
    const std::size_t result = iconv(converter.get(), &in, &in_left, &out, &out_left);
    const int error = errno;
    bytes.append(chunk, static_cast<std::size_t>(out - chunk));
    if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    // EILSEQ (a character the set lacks) or EINVAL (a sequence cut off at the end).
    const std::size_t skip = SequenceOrByteLength(std::string_view(in, in_left));
    bytes += '?';
    in += skip;
    in_left -= skip;
  }
  // Sets with shift states (ISO-2022 and kin) end in their initial state.
  char* out = chunk;
  std::size_t out_left = sizeof chunk;
  if (iconv(converter.get(), nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
    bytes.append(chunk, static_cast<std::size_t>(out - chunk));
  }
  return bytes;
}

}  // namespace lumetra::net
