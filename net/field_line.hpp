#pragma once
// One "name: value" line of the request head or of a chunked body's trailer.

#include <optional>
#include <string_view>

namespace lumetra::net {

/// A header line cut into its name and its value without surrounding blanks.
struct FieldLine {
  std::string_view name;
  std::string_view value;
};

/// Splits `line`, or returns nothing when it is no header line: no ":", an
/// empty name, blanks inside or before the name (a folded continuation line
/// included). Other odd characters are tolerated: we read only the framing
/// headers, and those are checked on their own.
std::optional<FieldLine> SplitFieldLine(std::string_view line);

/// Compares ASCII text without regard to letter case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/// True for the characters RFC 9110 allows in a token (methods, header
/// names, transfer codings).
bool IsTokenChar(char c);

/// True when `text` is one or more token characters.
bool IsToken(std::string_view text);

/// True for "0" to "9".
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

/// True for ASCII letters.
inline bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// The value of a hexadecimal digit; -1 for any other character.
inline int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// `text` without leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);

}  // namespace lumetra::net
