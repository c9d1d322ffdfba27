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

/// `text` without leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);

}  // namespace lumetra::net
