#include "net/header_tokens.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

namespace lumetra::net {

namespace {

// Calls `visit` with each trimmed element of each header called `name`.
template <typename Visit>
void ForEachElement(const HeaderList& headers, std::string_view name, Visit visit) {
  for (const auto& [header, value] : headers) {
    if (!EqualsIgnoringCase(header, name)) continue;
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      visit(TrimBlanks(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
}

}  // namespace

bool HeaderHasToken(const HeaderList& headers, std::string_view name, std::string_view token) {
  bool found = false;
  ForEachElement(headers, name, [&](std::string_view element) {
    found = found || EqualsIgnoringCase(element, token);
  });
  return found;
}

std::string LastHeaderToken(const HeaderList& headers, std::string_view name) {
  std::string last;
  ForEachElement(headers, name, [&](std::string_view element) {
    if (element.empty()) return;  // "a, , b" and a trailing comma name nothing
    last.clear();
    for (const char c : element) last += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return last;
}

std::optional<std::size_t> ContentLength(const HeaderList& headers) {
  constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
  std::optional<std::size_t> length;
  bool valid = true;
  ForEachElement(headers, "Content-Length", [&](std::string_view element) {
    std::size_t value = 0;
    if (element.empty()) valid = false;
    for (const char c : element) {
      if (c < '0' || c > '9') {
        valid = false;
        break;
      }
      value = value > kHuge / 16 ? kHuge : value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length && *length != value) valid = false;
    length = value;
  });
  if (!valid) return std::nullopt;
  return length;
}

}  // namespace lumetra::net
