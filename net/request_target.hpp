#pragma once
// The request target as the handler sees it: the decoded path (Document) and
// the raw query string (QueryParams).

#include <string>
#include <string_view>

namespace lumetra::net {

/// A request target split into its two parts.
struct RequestTarget {
  std::string document;      ///< path, percent-decoded, UTF-8, always beginning with "/"
  std::string query_params;  ///< bytes after the first "?", exactly as received
};

/// Splits a raw request target into Document and QueryParams on its bytes as
/// they came. In the path a byte above 0x7F counts as its "%XX" escape; the
/// query keeps every byte. Never throws for any input.
RequestTarget SplitRequestTarget(std::string_view target);

}  // namespace lumetra::net
