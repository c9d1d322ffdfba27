#pragma once
// Small readers for the header values of a reply: comma-separated token
// lists, Content-Length.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/field_line.hpp"  // EqualsIgnoringCase, TrimBlanks, IsTokenChar

namespace lumetra::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Whether some header called `name` lists `token` among its comma-separated elements (any case).
bool HeaderHasToken(const HeaderList& headers, std::string_view name, std::string_view token);

/// The last comma-separated element over all headers called `name`, in lower
/// case; empty when there is none.
std::string LastHeaderToken(const HeaderList& headers, std::string_view name);

/// The length all Content-Length headers agree on (each may repeat it in a
/// list); nullopt when one is not a number or two differ. A number too large to
/// hold comes back as the largest size_t.
std::optional<std::size_t> ContentLength(const HeaderList& headers);

}  // namespace lumetra::net
