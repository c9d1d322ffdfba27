/*
 * Connects, writes the request unchanged and collects bytes until the stream stops. The end of the
 * connection, not a length header, ends the reply, so a server that keeps it open costs the full
 * receive timeout. Failing to connect or send throws; after that the caller gets whatever arrived.
 */
#include "support/raw_exchange.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumetra::testing {

namespace {

// Owns one socket descriptor.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  }
  ~Socket() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ExchangeRaw(uint16_t port, std::string_view request, const std::string& address) {
  Socket socket;
  timeval limit{10, 0};  // a server that never answers fails the test instead of hanging it
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &target.sin_addr);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
    throw std::system_error(errno, std::generic_category(), "connect");
  // send may take only part: if 60 of 100 bytes go, the next round offers the 40 from offset 60.
  for (size_t sent = 0; sent < request.size();) {
    // Without MSG_NOSIGNAL, writing to a server that has hung up would raise SIGPIPE and end the
    // test process.
    const ssize_t n = ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "send");
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), chunk, sizeof chunk, 0);
    if (n <= 0) break;  // closed, reset or silent for too long: the reply ends here
    reply.append(chunk, static_cast<size_t>(n));
  }
  return reply;
}

std::string GetRaw(uint16_t port, std::string_view target) {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return ExchangeRaw(port, request);
}

std::string ReplyBody(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  // The separator is four bytes long: found at 17, the body starts at 21. A reply without one
  // gives an empty body.
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

}  // namespace lumetra::testing
