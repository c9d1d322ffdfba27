#pragma once
// The part of charset decoding each platform does with its own converter.

#include <optional>
#include <string>
#include <string_view>

namespace lumetra::net::platform {

/// Decodes `bytes` in the charset named `name` (upper case, letters, digits
/// and "-_.:" only, never ISO-8859-1) to UTF-8, each sequence the charset
/// does not allow becoming U+FFFD. Nothing when the name is unknown here.
std::optional<std::string> DecodeNamedCharset(std::string_view bytes, const std::string& name);

}  // namespace lumetra::net::platform
