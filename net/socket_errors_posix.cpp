#include "net/socket_error_numbers.hpp"
#include "net/socket_errors.hpp"

namespace lumetra::net::platform {

// The system's error values are errno values here.
std::string SystemSocketErrorMessage(int value) { return SocketErrorFromErrno(value); }

}  // namespace lumetra::net::platform
