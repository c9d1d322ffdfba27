#pragma once
// One request to a local server over a plain socket, byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace lumetra::testing {

/// Connects to `address`:`port`, sends `request` as it stands and returns every
/// byte received until the server closes the connection. Gives up after ten
/// seconds without a byte. Throws std::system_error when it cannot connect.
std::string ExchangeRaw(uint16_t port, std::string_view request,
                        const std::string& address = "127.0.0.1");

/// ExchangeRaw with "GET <target> HTTP/1.1", a Host header and the empty line.
std::string GetRaw(uint16_t port, std::string_view target);

/// The body of a raw reply: what follows the first empty line.
std::string ReplyBody(const std::string& reply);

}  // namespace lumetra::testing
