#include "net/server_connection.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "net/connection_manager.hpp"
#include "net/http_reply.hpp"
#include "net/request_target.hpp"

namespace lumetra::net {

ServerConnection::ServerConnection(asio::ip::tcp::socket socket, const RequestHandlerFn& handler,
                                   ConnectionManager& manager)
    : socket_(std::move(socket)), handler_(handler), manager_(manager) {}

namespace {
bool IsWouldBlock(const asio::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}
}  // namespace

// Runs on the accepting thread: nothing else touches the socket yet. Reads
// never block (the socket is non-blocking); what the first read takes, if the
// request is already there, is handled on the connection's strand like every
// later completion.
void ServerConnection::Start() {
  std::array<char, kReadChunk> buffer;
  asio::error_code error;
  size_t length = 0;
  socket_.non_blocking(true, error);
  if (!error) length = socket_.read_some(asio::buffer(buffer), error);
  if (IsWouldBlock(error)) {
    WaitForBytes();
    return;
  }
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), error, bytes = std::string(buffer.data(), length)] {
               if (self->OnRead(error, bytes)) self->Read();
             });
}

void ServerConnection::Close() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->Finish(); });
}

bool ServerConnection::LingeringSince(Clock::time_point moment) const {
  const Clock::rep start = linger_start_.load(std::memory_order_relaxed);
  return start != 0 && start < moment.time_since_epoch().count();
}

// On the strand: takes what has arrived until the request is complete, or
// waits until more bytes are there. A client that keeps sending a long body
// gets a few reads at a time, then the other connections have their turn.
void ServerConnection::Read() {
  constexpr int kReadsPerTurn = 4;
  std::array<char, kReadChunk> buffer;
  for (int reads = 0; !finished_; ++reads) {
    if (reads == kReadsPerTurn) {
      asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Read(); });
      return;
    }
    asio::error_code error;
    const size_t length = socket_.read_some(asio::buffer(buffer), error);
    if (IsWouldBlock(error)) {
      WaitForBytes();
      return;
    }
    if (!OnRead(error, std::string_view(buffer.data(), length))) return;
  }
}

// The wait holds no buffer: that is what keeps idle connections small.
void ServerConnection::WaitForBytes() {
  socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& error) {
    if (!error) {
      self->Read();
    } else {
      self->OnRead(error, {});
    }
  });
}

// A client that closes or breaks the connection before its request is
// complete, like one that sends no request at all, gets nothing back.
// Returns true while the request needs more bytes.
bool ServerConnection::OnRead(const asio::error_code& error, std::string_view bytes) {
  if (finished_) return false;
  if (error) {
    Finish();
    return false;
  }
  const RequestParser::Result result = parser_.Consume(bytes);
  switch (result.status) {
    case RequestParser::Status::kNeedMore:
      return true;
    case RequestParser::Status::kBad:
      Finish();
      return false;
    case RequestParser::Status::kComplete:
      input_left_over_ = result.used < bytes.size();
      Answer();
      return false;
  }
  return false;
}

// The reply is short and the socket's send buffer empty, so it nearly always
// goes out in one non-blocking write, on this strand; only what the kernel did
// not take waits for the socket.
void ServerConnection::Answer() {
  reply_ = BuildAnswer();
  asio::error_code error;
  const size_t written = socket_.write_some(asio::buffer(reply_), error);
  if (!error && written == reply_.size()) {
    Linger();
    return;
  }
  if (error && !IsWouldBlock(error)) {
    Finish();
    return;
  }
  asio::async_write(socket_, asio::buffer(reply_) + written,
                    [self = shared_from_this()](const asio::error_code& write_error, size_t) {
                      if (write_error) {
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
// overtake the reply still in flight. A client that sent nothing beyond its
// request (a poll) leaves nothing unread, and its connection closes at once:
// the reply is followed by an orderly close. Otherwise the server ends its
// sending side and reads until the client closes, for a bounded byte count;
// the server closes connections that drain for too long.
void ServerConnection::Linger() {
  if (finished_) return;
  if (!input_left_over_) {
    std::array<char, 512> probe;
    asio::error_code error;
    const size_t length = socket_.read_some(asio::buffer(probe), error);
    if (error) {  // nothing more has come, or the client has closed already
      Finish();
      return;
    }
    drained_bytes_ += length;
  }
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  linger_start_.store(std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1), std::memory_order_relaxed);
  Drain();
}

void ServerConnection::Drain() {
  std::array<char, kReadChunk> buffer;
  while (!finished_) {
    asio::error_code error;
    const size_t length = socket_.read_some(asio::buffer(buffer), error);
    if (IsWouldBlock(error)) {
      socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& wait_error) {
        if (wait_error) {
          self->Finish();
        } else {
          self->Drain();
        }
      });
      return;
    }
    drained_bytes_ += length;
    if (error || drained_bytes_ > kLingerBytes) Finish();
  }
}

void ServerConnection::Finish() {
  if (finished_) return;
  finished_ = true;
  asio::error_code ignored;
  socket_.close(ignored);
  manager_.Remove(shared_from_this());
}

}  // namespace lumetra::net
