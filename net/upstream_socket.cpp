/*
 * Connect, Send and Receive each start one asynchronous asio operation whose handler writes its
 * outcome into the method's own local variables, then call Run to drive the io_context until that
 * handler has run. The outcome then becomes a return value or an exception. Because the handlers
 * refer to locals, Run must not return while one is still queued, and calls on one object must not
 * overlap.
 */
#include "net/upstream_socket.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include "net/client_errors.hpp"
#include "net/name_lookup.hpp"
#include "net/socket_errors.hpp"
#include "net/socket_options.hpp"

namespace lumetra::net {

namespace {

using asio::ip::tcp;

[[noreturn]] void ThrowSocketError(const std::string& message) { throw EIdException(message); }

// A failure of an open connection: dropped by the upstream (EIdConnectionDropped)
// or any other socket error.
[[noreturn]] void ThrowTransferError(const asio::error_code& error) {
  if (error == asio::error::connection_reset || error == asio::error::connection_aborted ||
      error == asio::error::broken_pipe || error == asio::error::not_connected)
    throw EIdConnectionDropped(SocketErrorFromCode(error));
  ThrowSocketError(SocketErrorFromCode(error));
}

// The IPv4 addresses of `host`, in the resolver's order.
std::vector<tcp::endpoint> LookUp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Cleared so that the errno handed on below cannot be left over from an earlier call.
  errno = 0;
  const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) ThrowSocketError(SocketErrorFromResolver(result, errno));
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  std::vector<tcp::endpoint> endpoints;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    endpoints.emplace_back(asio::ip::address_v4(ntohl(address->sin_addr.s_addr)), port);
  }
  if (endpoints.empty()) ThrowSocketError(SocketErrorMessage(kSocketNoAddress));
  return endpoints;
}

}  // namespace

UpstreamSocket::UpstreamSocket() : socket_(io_) {}

UpstreamSocket::~UpstreamSocket() { Close(); }

// Runs the one pending operation until it sets `done`; when `timeout` passes
// first, closes the socket, lets the aborted operation finish and returns false.
bool UpstreamSocket::Run(const bool& done, std::chrono::milliseconds timeout) {
  // A context that has run out of work stays stopped; without the restart, run_for would return at
  // once.
  io_.restart();
  io_.run_for(timeout);
  if (done) return true;
  // Closing cancels the operation, but its handler is still to be called. The second run calls it
  // now, while the caller's locals it writes to exist.
  Close();
  io_.restart();
  io_.run();
  return false;
}

void UpstreamSocket::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  Close();
  const std::vector<tcp::endpoint> endpoints = LookUp(host, port);
  bool done = false;
  asio::error_code error;
  asio::async_connect(socket_, endpoints, [&](const asio::error_code& result, const tcp::endpoint&) {
    error = result;
    done = true;
  });
  if (!Run(done, timeout)) ThrowSocketError(SocketErrorMessage(kSocketTimedOut));
  if (error) {
    // A failed attempt can leave the socket open, and IsOpen would then report a connection.
    Close();
    ThrowSocketError(SocketErrorFromCode(error));
  }
  SetCloseOnExec(socket_.native_handle());
  asio::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);  // the request goes out as one block anyway
}

bool UpstreamSocket::PeerHasHungUp() {
  if (!socket_.is_open()) return true;
  char byte = 0;
  asio::error_code error;
  asio::error_code ignored;
  socket_.non_blocking(true, ignored);
  socket_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
  socket_.non_blocking(false, ignored);
  // A quiet, open connection gives would_block. A waiting byte gives no error, and an end of
  // stream or a reset gives a different one, so these all return true. The peek leaves the byte
  // unread.
  return error != asio::error::would_block;
}

void UpstreamSocket::Send(std::string_view bytes, std::chrono::milliseconds timeout) {
  bool done = false;
  asio::error_code error;
  asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), [&](const asio::error_code& result, std::size_t) {
    error = result;
    done = true;
  });
  if (!Run(done, timeout)) ThrowSocketError(SocketErrorMessage(kSocketTimedOut));
  if (error) ThrowTransferError(error);
}

std::size_t UpstreamSocket::Receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout) {
  bool done = false;
  asio::error_code error;
  std::size_t received = 0;
  socket_.async_read_some(asio::buffer(buffer, size), [&](const asio::error_code& result, std::size_t n) {
    error = result;
    received = n;
    done = true;
  });
  if (!Run(done, timeout)) ThrowSocketError(SocketErrorMessage(kSocketTimedOut));
  // The end of the stream is a normal result, not a failure. Pass a `size` above zero, or a return
  // of 0 would be ambiguous.
  if (error == asio::error::eof) return 0;
  if (error) ThrowTransferError(error);
  return received;
}

void UpstreamSocket::Close() {
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace lumetra::net
