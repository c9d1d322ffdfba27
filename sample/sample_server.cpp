#include "sample/sample_server.hpp"

#include <array>
#include <memory>
#include <string_view>

#include "sample/sample_reply.hpp"

namespace lumetra::sample {

namespace {

// One connection: reads a head, writes its reply, and again while both sides
// keep the connection. Bytes that arrive behind a head stay in `input_` for
// the next one. Lives as long as an operation of its own is under way.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::ip::tcp::socket socket, SampleServer::LogLine log)
      : socket_(std::move(socket)), input_(kHeadLimit), log_(std::move(log)) {}

  void ReadHead() {
    asio::async_read_until(socket_, input_, "\r\n\r\n",
                           [self = shared_from_this()](std::error_code error, size_t head_size) {
                             self->HeadRead(error, head_size);
                           });
  }

 private:
  void HeadRead(std::error_code error, size_t head_size) {
    if (error == asio::error::not_found) return Write(AnswerOversizedHead(), "(head too long)");
    if (error) return;  // the client closed or reset: nothing to answer
    const std::string head(asio::buffers_begin(input_.data()),
                           asio::buffers_begin(input_.data()) + static_cast<std::ptrdiff_t>(head_size));
    input_.consume(head_size);
    const auto request = ParseRequestHead(head);
    const std::string asked =
        request ? request->method + " " + request->target + " " + request->version
                : head.substr(0, head.find("\r\n"));
    Write(Answer(request), asked);
  }

  void Write(Reply reply, const std::string& asked) {
    const std::string status = reply.bytes.substr(9, reply.bytes.find("\r\n") - 9);  // "200 OK"
    log_(Printable(asked) + " -> " + status);
    reply_ = std::move(reply);
    asio::async_write(socket_, asio::buffer(reply_.bytes),
                      [self = shared_from_this()](std::error_code error, size_t) {
                        if (error) return;
                        if (self->reply_.keep_open) return self->ReadHead();
                        self->CloseAfterReply();
                      });
  }

  // Closing with bytes of the client's still unread would reset the
  // connection and could take the reply with it: end our side, then read
  // and drop whatever comes until the client closes too.
  void CloseAfterReply() {
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    Drain();
  }

  void Drain() {
    socket_.async_read_some(asio::buffer(dropped_), [self = shared_from_this()](std::error_code error, size_t) {
      if (!error) self->Drain();
    });
  }

  asio::ip::tcp::socket socket_;
  asio::streambuf input_;
  SampleServer::LogLine log_;
  Reply reply_;  // kept until written
  std::array<char, 1024> dropped_;
};

}  // namespace

SampleServer::SampleServer(asio::io_context& io, const std::string& address, uint16_t port, LogLine log)
    : acceptor_(io), log_(std::move(log)) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
  acceptor_.open(endpoint.protocol());
  // A restarted sample must not wait for the last run's connections in TIME_WAIT.
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  Accept();
}

uint16_t SampleServer::LocalPort() const { return acceptor_.local_endpoint().port(); }

void SampleServer::Accept() {
  acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
    if (!error) std::make_shared<Connection>(std::move(socket), log_)->ReadHead();
    if (error != asio::error::operation_aborted) Accept();
  });
}

}  // namespace lumetra::sample
