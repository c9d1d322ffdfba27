#include "net/server_connection.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "net/connection_manager.hpp"
#include "net/http_reply.hpp"
#include "net/request_target.hpp"

namespace lumetra::net {

ServerConnection::ServerConnection(asio::ip::tcp::socket socket, const RequestHandlerFn& handler,
                                   ConnectionManager& manager)
    : socket_(std::move(socket)), handler_(handler), manager_(manager) {}

// The read may start from the caller's thread: nothing else touches the
// socket yet, and its completion runs on the connection's strand.
void ServerConnection::Start() { Read(); }

void ServerConnection::Close() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->Finish(); });
}

bool ServerConnection::LingeringSince(Clock::time_point moment) const {
  const Clock::rep start = linger_start_.load(std::memory_order_relaxed);
  return start != 0 && start < moment.time_since_epoch().count();
}

void ServerConnection::Read() {
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& error,
                                                                            size_t length) {
    self->OnRead(error, length);
  });
}

// A client that closes or breaks the connection before its request is
// complete, like one that sends no request at all, gets nothing back.
void ServerConnection::OnRead(const asio::error_code& error, size_t length) {
  if (finished_) return;
  if (error) {
    Finish();
    return;
  }
  switch (parser_.Consume(std::string_view(buffer_.data(), length)).status) {
    case RequestParser::Status::kNeedMore:
      Read();
      break;
    case RequestParser::Status::kBad:
      Finish();
      break;
    case RequestParser::Status::kComplete:
      Answer();
      break;
  }
}

void ServerConnection::Answer() {
  reply_ = BuildAnswer();
  asio::async_write(socket_, asio::buffer(reply_),
                    [self = shared_from_this()](const asio::error_code& error, size_t) {
                      if (error) {
                        self->Finish();
                      } else {
                        self->Linger();
                      }
                    });
}

// Calls the handler for the three methods it serves; it runs here, on an I/O
// thread. Any other method gets the empty reply without it.
std::string ServerConnection::BuildAnswer() {
  const std::string& method = parser_.method();
  if (method != "GET" && method != "HEAD" && method != "POST") return std::string(EmptyReply());
  RequestTarget target = SplitRequestTarget(parser_.target());
  const RequestInfo request{method, std::move(target.document), std::move(target.query_params)};
  ResponseInfo response;
  const bool with_body = method != "HEAD";
  try {
    handler_(request, response);
    return BuildReply(response, with_body);
  } catch (const std::exception& failure) {
    return BuildErrorReply(response.content_type, failure.what(), with_body);
  } catch (...) {
    return BuildErrorReply(response.content_type, "", with_body);
  }
}

// Closing a socket with unread input makes the kernel send a reset, which can
// overtake the reply still in flight. So the server ends its sending side and
// reads until the client closes, for a bounded byte count; the server closes
// connections that drain for too long.
void ServerConnection::Linger() {
  if (finished_) return;
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  linger_start_.store(std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1), std::memory_order_relaxed);
  Drain();
}

void ServerConnection::Drain() {
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& error,
                                                                            size_t length) {
    self->drained_bytes_ += length;
    if (error || self->drained_bytes_ > kLingerBytes) {
      self->Finish();
    } else {
      self->Drain();
    }
  });
}

void ServerConnection::Finish() {
  if (finished_) return;
  finished_ = true;
  asio::error_code ignored;
  socket_.close(ignored);
  manager_.Remove(shared_from_this());
}

}  // namespace lumetra::net
