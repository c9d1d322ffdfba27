/*
 * Implements the client on Winsock, with the socket handle kept as an integer in fd_. Construction
 * takes a Winsock reference before it opens the socket, and destruction gives it back after
 * closing. Close ends only the socket, so a client that hung up early still holds its reference
 * until it is destroyed.
 */
#include "support/raw_socket_client.hpp"

#include <winsock2.h>

#include <system_error>

namespace lumetra::testing {

namespace {
// Turns the stored integer back into the handle type Winsock calls expect.
SOCKET Socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
// Must run before any further Winsock call, since closing or cleaning up can replace the last
// error.
std::system_error LastError(const char* what) { return {::WSAGetLastError(), std::system_category(), what}; }
}  // namespace

// Each client holds a reference on Winsock, so none depends on another's.
RawSocketClient::RawSocketClient(uint16_t port, int receive_buffer) {
  WSADATA data;
  // WSAStartup returns its error directly, and a failed call takes no reference, so there is
  // nothing to clean up here.
  if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
    throw std::system_error(error, std::system_category(), "WSAStartup");
  }
  // A child process must not inherit the handle, or the connection could stay open after this
  // client closes it.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    const std::system_error error = LastError("socket");
    ::WSACleanup();
    throw error;
  }
  fd_ = static_cast<std::intptr_t>(socket);
  if (receive_buffer > 0 && ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer),
                                         sizeof receive_buffer) != 0) {
    // No destructor follows a throwing constructor, so the error is captured, then the socket and
    // the Winsock reference are released by hand.
    const std::system_error error = LastError("SO_RCVBUF");
    Close();
    ::WSACleanup();
    throw error;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = ::htons(port);
  server.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    const std::system_error error = LastError("connect");
    Close();
    ::WSACleanup();
    throw error;
  }
}

RawSocketClient::~RawSocketClient() {
  // The socket goes first: giving back the last Winsock reference would end the library's use
  // while it is still open.
  Close();
  ::WSACleanup();
}

bool RawSocketClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int sent = ::send(Socket(fd_), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void RawSocketClient::ShutdownSend() { ::shutdown(Socket(fd_), SD_SEND); }

Received RawSocketClient::ReadUntilClose(std::chrono::milliseconds deadline) {
  Received received;
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  char chunk[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return received;
    // select overwrites the set with its result, so it is built anew for each wait.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Socket(fd_), &readable);
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000.
    timeval wait{static_cast<long>(left.count() / 1000), static_cast<long>(left.count() % 1000 * 1000)};
    // Winsock ignores the first argument. A timeout and an error both return with closed still
    // false.
    if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) return received;
    const int n = ::recv(Socket(fd_), chunk, sizeof chunk, 0);
    if (n <= 0) {  // end of stream, or a reset: either way the server hung up
      received.closed = true;
      received.reset = n < 0;
      return received;
    }
    received.bytes.append(chunk, static_cast<size_t>(n));
  }
}

// A reset ends the connection both ways, which WSAPoll reports as a hang-up
// whatever is still unread; an orderly close would not.
bool RawSocketClient::WaitForReset(std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    WSAPOLLFD hang_up{Socket(fd_), 0, 0};  // POLLHUP and POLLERR come unasked
    const int polled = ::WSAPoll(&hang_up, 1, static_cast<INT>(left.count()));
    if (polled < 0) return false;
    if (polled > 0 && (hang_up.revents & (POLLHUP | POLLERR)) != 0) return true;
  }
}

void RawSocketClient::Close() {
  // Handles are unsigned in Winsock, so the test is for -1 itself and not for a negative value.
  if (fd_ != -1) ::closesocket(Socket(fd_));
  fd_ = -1;
}

}  // namespace lumetra::testing
