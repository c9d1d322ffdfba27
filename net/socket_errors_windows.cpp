#include <system_error>

#include "net/socket_error_numbers.hpp"
#include "net/socket_errors.hpp"

namespace lumetra::net::platform {

// The system's error values are Winsock numbers already. Our own table
// describes the ones we know, the same words on every system (Wine has no
// text for several of them); any other number keeps the system's wording.
std::string SystemSocketErrorMessage(int value) {
  if (IsTabledSocketError(value)) return SocketErrorMessage(value);
  return SocketErrorMessage(value) + std::system_category().message(value) + ".";
}

}  // namespace lumetra::net::platform
