#include "net/request_target.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "net/field_line.hpp"

namespace lumetra::net {

namespace {


// The number the hex digits in `digits` spell, or nothing when `digits` has
// not exactly `count` of them.
std::optional<uint32_t> ParseHex(std::string_view digits, size_t count) {
  if (digits.size() != count) return std::nullopt;
  uint32_t value = 0;
  for (const char c : digits) {
    const int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// UTF-8 for `code_point`. A lone surrogate keeps its three-byte form, so a
// "%uD800" the client sent survives instead of vanishing.
void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-16 unit of a "%uXXXX" escape at the start of `text`.
std::optional<uint32_t> WideEscapeAt(std::string_view text) {
  if (text.size() < 2 || text[0] != '%' || (text[1] != 'u' && text[1] != 'U')) return std::nullopt;
  return ParseHex(text.substr(2, 4), 4);
}

// "%XX" becomes U+00XX (never joined with its neighbours into one multi-byte
// character), and so does a raw byte XX above 0x7F: such a byte means what its
// escape means, so the upstream later gets it back as the same "%XX".
// "%uXXXX" becomes the UTF-16 unit XXXX, a surrogate pair given as two such
// escapes making one character. A "%" always takes the characters of its
// would-be escape: two after it, or "u" and four after that. When those are
// not all hex digits, the "%" goes together with what it took, so "%zz" and
// "%uzzzz" leave nothing behind and a "%4" at the end vanishes whole.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      const auto byte = static_cast<unsigned char>(text[i++]);
      if (byte > 0x7F) AppendUtf8(out, byte);
      else out += static_cast<char>(byte);
      continue;
    }
    const bool wide = i + 1 < text.size() && (text[i + 1] == 'u' || text[i + 1] == 'U');
    if (!wide) {
      const std::string_view digits = text.substr(i + 1, 2);
      if (const auto value = ParseHex(digits, 2)) AppendUtf8(out, *value);
      i += 1 + digits.size();
      continue;
    }
    const std::string_view digits = text.substr(i + 2, 4);
    i += 2 + digits.size();
    const auto unit = ParseHex(digits, 4);
    if (!unit) continue;
    if (IsHighSurrogate(*unit)) {
      const auto low = WideEscapeAt(text.substr(i));
      if (low && IsLowSurrogate(*low)) {
        AppendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        i += 6;
        continue;
      }
    }
    AppendUtf8(out, *unit);
  }
  return out;
}

// "scheme://host/path" gives "/path", and "/" when there is no path; any
// other text is returned as it is.
std::string_view PathOfAbsoluteForm(std::string_view path) {
  if (path.empty() || !IsAsciiAlpha(path[0])) return path;
  size_t i = 1;
  while (i < path.size() && (IsAsciiAlpha(path[i]) || IsAsciiDigit(path[i]) || path[i] == '+' ||
                             path[i] == '-' || path[i] == '.')) {
    ++i;
  }
  if (path.substr(i, 3) != "://") return path;
  const size_t slash = path.find('/', i + 3);
  return slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
}

}  // namespace

RequestTarget SplitRequestTarget(std::string_view target) {
  // Split on the bytes as they came: a byte above 0x7F is never a "?" or a
  // "#", so two keys that differ only in such bytes stay two keys.
  RequestTarget result;
  const size_t question = target.find('?');
  if (question != std::string_view::npos) result.query_params = std::string(target.substr(question + 1));

  std::string raw_path(target.substr(0, question));
  std::replace(raw_path.begin(), raw_path.end(), '\\', '/');
  std::string path(PathOfAbsoluteForm(raw_path));
  // Only the last segment loses a "#" and what follows; one in an earlier
  // segment stays part of the path.
  const size_t last_slash = path.rfind('/');
  const size_t hash = path.find('#', last_slash == std::string::npos ? 0 : last_slash);
  if (hash != std::string::npos) path.erase(hash);

  result.document = PercentDecode(path);
  // The broker appends Document to "http://host"; a leading "/" keeps text
  // such as "@evil.example" or ".evil.example" from extending that host.
  if (result.document.empty() || result.document.front() != '/') result.document.insert(result.document.begin(), '/');
  return result;
}

}  // namespace lumetra::net
