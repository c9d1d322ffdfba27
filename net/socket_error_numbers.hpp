#pragma once
// What the platform's own socket error values mean in our messages.

#include <string>

namespace lumetra::net {

/// Whether our table holds `number` (with or without a description).
bool IsTabledSocketError(int number);

namespace platform {

/// The message for a value of the system's error category met on a socket:
/// an errno value on POSIX, a Winsock number on Windows.
std::string SystemSocketErrorMessage(int value);

}  // namespace platform
}  // namespace lumetra::net
