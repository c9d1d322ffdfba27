/*
 * Implements the client on POSIX sockets. The constructor leaves a connected descriptor in fd_,
 * which the other methods use until Close sets it to -1. Both waiting methods fix their end time
 * once and poll for what is left of it, so neither a signal nor a slow trickle of bytes extends
 * the deadline.
 */
#include "support/raw_socket_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumetra::testing {

RawSocketClient::RawSocketClient(uint16_t port, int receive_buffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // Set before connecting, because TCP settles its window scaling during the handshake.
  if (receive_buffer > 0 &&
      ::setsockopt(static_cast<int>(fd_), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0) {
    // Close may overwrite errno, so it is saved first. The destructor does not run when a
    // constructor throws, hence the explicit Close.
    const int error = errno;
    Close();
    throw std::system_error(error, std::generic_category(), "SO_RCVBUF");
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    const int error = errno;
    Close();
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

RawSocketClient::~RawSocketClient() { Close(); }

bool RawSocketClient::Send(std::string_view bytes) {
  // The view shrinks by what each send took; empty input returns true without touching the socket.
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void RawSocketClient::ShutdownSend() { ::shutdown(fd_, SHUT_WR); }

Received RawSocketClient::ReadUntilClose(std::chrono::milliseconds deadline) {
  Received received;
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  char chunk[16384];
  for (;;) {
    // The cast drops fractions, so less than a millisecond left counts as 0 and ends the read.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return received;
    pollfd ready{static_cast<int>(fd_), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return received;
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // end of stream, or a reset: either way the server hung up
      received.closed = true;
      // 0 is an orderly end and leaves reset false; a negative result is reported as a reset.
      received.reset = n < 0;
      return received;
    }
    received.bytes.append(chunk, static_cast<size_t>(n));
  }
}

// A reset ends the connection both ways, which poll reports as a hang-up
// whatever is still unread; an orderly close would not.
bool RawSocketClient::WaitForReset(std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd hang_up{static_cast<int>(fd_), 0, 0};  // POLLHUP and POLLERR come unasked
    const int polled = ::poll(&hang_up, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return false;
    // A timeout returns 0 and falls through to the next round, where the time check ends the wait.
    if (polled > 0 && (hang_up.revents & (POLLHUP | POLLERR)) != 0) return true;
  }
}

void RawSocketClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless: the destructor calls Close again after a test has hung up, when
  // the number may already belong to another descriptor.
  fd_ = -1;
}

}  // namespace lumetra::testing
