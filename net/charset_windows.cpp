// Charset conversion with the system's code pages, by way of wide (UTF-16)
// text. Windows has no code page for UTF-16 and UTF-32 bytes (its wide
// strings are UTF-16 already), so those two are read here, byte-order mark
// kept as the other platforms keep it.
#include "net/charset_windows.hpp"

#include <windows.h>

#include "net/charset_platform.hpp"

namespace lumetra::net {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

struct CodePageName {
  std::string_view name;
  UINT code_page;
};

// The charset names a Content-Type may carry, in upper case, and their code pages.
constexpr CodePageName kCodePages[] = {
    {"UTF-8", CP_UTF8},          {"UTF8", CP_UTF8},
    {"WINDOWS-1250", 1250},      {"CP1250", 1250},         {"WINDOWS-1251", 1251},    {"CP1251", 1251},
    {"WINDOWS-1252", 1252},      {"CP1252", 1252},         {"WINDOWS-1253", 1253},    {"CP1253", 1253},
    {"WINDOWS-1254", 1254},      {"CP1254", 1254},         {"WINDOWS-1255", 1255},    {"CP1255", 1255},
    {"WINDOWS-1256", 1256},      {"CP1256", 1256},         {"WINDOWS-1257", 1257},    {"CP1257", 1257},
    {"WINDOWS-1258", 1258},      {"CP1258", 1258},
    {"KOI8-R", 20866},           {"KOI8R", 20866},         {"KOI8-U", 21866},
    {"CP866", 866},              {"IBM866", 866},          {"866", 866},
    {"CP437", 437},              {"IBM437", 437},          {"CP850", 850},            {"IBM850", 850},
    {"ISO-8859-2", 28592},       {"ISO-8859-3", 28593},    {"ISO-8859-4", 28594},     {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},       {"ISO-8859-7", 28597},    {"ISO-8859-8", 28598},     {"ISO-8859-9", 28599},
    {"ISO-8859-13", 28603},      {"ISO-8859-15", 28605},
    {"ISO8859-2", 28592},        {"ISO8859-5", 28595},     {"ISO8859-15", 28605},
    {"ISO_8859-2", 28592},       {"ISO_8859-5", 28595},    {"ISO_8859-15", 28605},
    {"US-ASCII", 20127},         {"ASCII", 20127},
    {"MACCYRILLIC", 10007},      {"X-MAC-CYRILLIC", 10007},
    {"SHIFT_JIS", 932},          {"SJIS", 932},            {"CP932", 932},            {"EUC-JP", 20932},
    {"GBK", 936},                {"GB2312", 936},          {"CP936", 936},            {"BIG5", 950},
    {"EUC-KR", 51949},           {"CP949", 949},
};

// `bytes` in `code_page` as wide text.
std::wstring ToWide(std::string_view bytes, UINT code_page) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), size);
  return wide;
}

// Wide text in `code_page`.
std::string FromWide(std::wstring_view wide, UINT code_page) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::string DecodeCodePage(std::string_view bytes, UINT code_page) { return WideToUtf8(ToWide(bytes, code_page)); }

uint32_t Unit(std::string_view bytes, size_t at, size_t width, bool big_endian) {
  uint32_t unit = 0;
  for (size_t i = 0; i < width; ++i) {
    const uint32_t byte = static_cast<unsigned char>(bytes[at + (big_endian ? i : width - 1 - i)]);
    unit = (unit << 8) | byte;
  }
  return unit;
}

// UTF-16 code units go into the wide string as they are (a lone surrogate
// becomes U+FFFD on the way to UTF-8); a cut-off unit at the end is U+FFFD.
std::string DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::wstring wide;
  size_t at = 0;
  for (; at + 2 <= bytes.size(); at += 2) wide += static_cast<wchar_t>(Unit(bytes, at, 2, big_endian));
  if (at < bytes.size()) wide += kReplacement;
  return WideToUtf8(wide);
}

std::string DecodeUtf32(std::string_view bytes, bool big_endian) {
  std::wstring wide;
  size_t at = 0;
  for (; at + 4 <= bytes.size(); at += 4) {
    const uint32_t code_point = Unit(bytes, at, 4, big_endian);
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      wide += kReplacement;
    } else if (code_point >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code_point);
    }
  }
  if (at < bytes.size()) wide += kReplacement;
  return WideToUtf8(wide);
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return ToWide(utf8, CP_UTF8); }

std::string WideToUtf8(std::wstring_view wide) { return FromWide(wide, CP_UTF8); }

std::string EncodeForAnsiCodePage(std::wstring_view text) { return FromWide(text, CP_ACP); }

namespace platform {

std::optional<std::string> DecodeNamedCharset(std::string_view bytes, const std::string& name) {
  // Without a byte-order mark UTF-16 and UTF-32 text is little-endian.
  if (name == "UTF-16" || name == "UTF16") return DecodeUtf16(bytes, bytes.starts_with("\xFE\xFF"));
  if (name == "UTF-16LE") return DecodeUtf16(bytes, false);
  if (name == "UTF-16BE") return DecodeUtf16(bytes, true);
  if (name == "UTF-32" || name == "UTF32") {
    return DecodeUtf32(bytes, bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)));
  }
  if (name == "UTF-32LE") return DecodeUtf32(bytes, false);
  if (name == "UTF-32BE") return DecodeUtf32(bytes, true);
  for (const CodePageName& known : kCodePages) {
    if (known.name == name) return DecodeCodePage(bytes, known.code_page);
  }
  return std::nullopt;
}

}  // namespace platform

}  // namespace lumetra::net
