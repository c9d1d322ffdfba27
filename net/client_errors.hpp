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

/// A socket failure in which the upstream reset or aborted the connection,
/// or it was gone when the request went out: what a kept connection meets
/// when the upstream closes it just as the next request is sent.
class EIdConnectionDropped : public EIdException {
 public:
  using EIdException::EIdException;
};

/// The upstream closed the connection before the reply was whole: before
/// its head's blank line, short of its Content-Length, or inside its chunks.
class EIdConnClosedGracefully : public EIdException {
 public:
  EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
};

}  // namespace lumetra::net
