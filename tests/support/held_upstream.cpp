/*
 * Runs a small blocking HTTP server on one thread, which accepts a connection, reads request heads
 * from it and answers each with the reply set at that moment. The test and the server thread share
 * the state under mutex_. One condition variable serves both ways: a new request wakes
 * WaitForRequests, while Release and the destructor wake a reply held back.
 */
#include "support/held_upstream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumetra::testing {

namespace {

// Reads errno, so it must be called before anything else can change it.
std::system_error SocketError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

bool SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL makes a closed peer an error return here; without it SIGPIPE would end the test
    // process. A send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HeldUpstream::HeldUpstream(uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw SocketError("socket");
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // With port 0 the kernel picks one at bind, and getsockname writes it back into address for
  // port_.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Taken before close, which may overwrite errno.
    const auto error = SocketError("listen");
    ::close(listener_);
    throw error;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HeldUpstream::~HeldUpstream() {
  {
    std::scoped_lock lock(mutex_);
    // Set under the lock, so Serve either sees it or has already stored the connection that is
    // shut down here.
    stopping_ = true;
    // shutdown wakes a blocked accept or recv; the descriptors close below.
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
  }
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string HeldUpstream::Base() const {
  return port_ == 80 ? "http://127.0.0.1" : "http://127.0.0.1:" + std::to_string(port_);
}

void HeldUpstream::Hold() {
  std::scoped_lock lock(mutex_);
  held_ = true;
}

void HeldUpstream::Release() {
  {
    std::scoped_lock lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void HeldUpstream::SetReply(std::string status_line, std::string body) {
  std::scoped_lock lock(mutex_);
  status_line_ = std::move(status_line);
  body_ = std::move(body);
}

bool HeldUpstream::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return request_lines_.size() >= count; });
}

std::vector<std::string> HeldUpstream::RequestLines() {
  std::scoped_lock lock(mutex_);
  return request_lines_;
}

void HeldUpstream::Serve() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    {
      std::scoped_lock lock(mutex_);
      if (stopping_) {
        if (connection >= 0) ::close(connection);
        return;
      }
      connection_ = connection;
    }
    if (connection < 0) continue;
    ServeConnection(connection);
    {
      // Forgotten before it is closed, so the destructor cannot shut down a descriptor number that
      // has been reused.
      std::scoped_lock lock(mutex_);
      connection_ = -1;
    }
    ::close(connection);
  }
}

// Answers requests on one kept connection until the client closes it or the end comes.
void HeldUpstream::ServeConnection(int connection) {
  std::string received;
  char chunk[4096];
  for (;;) {
    size_t end;
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      received.append(chunk, static_cast<size_t>(n));
    }
    const std::string request_line = received.substr(0, received.find("\r\n"));
    received.erase(0, end + 4);  // GET requests carry no body

    std::string reply;
    {
      std::unique_lock lock(mutex_);
      // Recorded before the wait, so a test can see the request arrive while its reply is held.
      request_lines_.push_back(request_line);
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_ || stopping_; });
      if (stopping_) return;
      // Built after the wait, so a SetReply made during a hold applies to the held request too.
      reply = status_line_ + "\r\nContent-Type: text/plain\r\nContent-Length: " +
              std::to_string(body_.size()) + "\r\n\r\n" + body_;
    }
    if (!SendAll(connection, reply)) return;
  }
}

}  // namespace lumetra::testing
