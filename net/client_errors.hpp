#pragma once
// The upstream client's errors, as HttpClient::Get throws them and the
// socket layer under it raises them.

#include <stdexcept>
#include <string>

namespace lumetra::net {

/// Root of the client's error family: a failure status (message = the status
/// line as received), a socket failure ("Socket Error # N\r\n<description>"),
/// or another protocol error.
class EIdException : public std::runtime_error {
 public:
  explicit EIdException(const std::string& message) : std::runtime_error(message), message_(message) {}
  /// The whole message: a status line may hold NUL bytes, where what() ends.
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

/// The upstream closed the connection before a complete status line, or
/// inside a chunked body.
class EIdConnClosedGracefully : public EIdException {
 public:
  EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

}  // namespace lumetra::net
