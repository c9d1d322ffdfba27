#include "net/http_client.hpp"

#include <array>
#include <optional>

#include "net/charset.hpp"
#include "net/response_parser.hpp"
#include "net/upstream_request.hpp"
#include "net/upstream_socket.hpp"

namespace lumetra::net {

namespace {

// Success is 200..299 without a Location header (a 201 may carry one); every
// other reply, a status line without a number included, is a failure whose
// message is the status line as received.
bool IsSuccess(const ReplyHead& head) {
  const int status = head.status_code;
  if (status < 200 || status > 299) return false;
  return status == 201 || !head.Find("Location");
}

std::string BodyText(const ResponseParser& reply) {
  const std::optional<std::string_view> content_type = reply.head().Find("Content-Type");
  return DecodeToUtf8(reply.body(), content_type ? ContentTypeCharset(*content_type) : "");
}

}  // namespace

class HttpClient::Impl {
 public:
  explicit Impl(ClientTimeouts timeouts) : timeouts_(timeouts) {}

  std::string Get(const std::string& url) {
    const UpstreamRequest request = MakeUpstreamRequest(url);
    if (!request.error.empty()) throw EIdException(request.error);
    try {
      std::optional<ResponseParser> reply;
      if (KeepConnectionFor(request)) reply = Exchange(request, /*kept=*/true);
      if (!reply) {
        Connect(request);
        reply = Exchange(request, /*kept=*/false);
      }
      if (!IsSuccess(reply->head())) throw EIdException(reply->head().status_line);
      return BodyText(*reply);
    } catch (...) {
      socket_.Close();  // after any failure the next request starts on a fresh connection
      throw;
    }
  }

 private:
  // Whether the open connection can carry the request: it leads to the same
  // host and port, and the upstream has not closed it meanwhile. Closes it
  // when not.
  bool KeepConnectionFor(const UpstreamRequest& request) {
    if (socket_.IsOpen() &&
        (request.host != kept_host_ || request.port != kept_port_ || socket_.PeerHasHungUp())) {
      socket_.Close();
    }
    return socket_.IsOpen();
  }

  void Connect(const UpstreamRequest& request) {
    socket_.Connect(request.host, request.port, timeouts_.connect);
    kept_host_ = request.host;
    kept_port_ = request.port;
  }

  // Sends the request and reads its reply. A kept connection that the
  // upstream drops before the first byte of the reply (its idle close racing
  // the request) gives nullopt: the GET then goes once more on a fresh
  // connection, as RFC 9112 (9.3.1) lets a client retry an idempotent
  // request. On a fresh connection, or once a byte has come, a drop is the
  // failure it says it is.
  std::optional<ResponseParser> Exchange(const UpstreamRequest& request, bool kept) {
    std::size_t received = 0;
    try {
      socket_.Send(RequestBytes(request), timeouts_.idle);
      return ReadReply(received);
    } catch (const EIdConnectionDropped&) {
      if (!kept || received > 0) throw;
    } catch (const EIdConnClosedGracefully&) {
      if (!kept || received > 0) throw;
    }
    socket_.Close();
    return std::nullopt;
  }

  // Reads one reply, waiting at most `idle` for each arrival of bytes, and
  // counts what arrived in `received`. Closes the connection when the reply
  // does not leave it fit for the next request.
  ResponseParser ReadReply(std::size_t& received_in_all) {
    ResponseParser reply;
    std::array<char, 16 * 1024> buffer;
    while (true) {
      const std::size_t received = socket_.Receive(buffer.data(), buffer.size(), timeouts_.idle);
      received_in_all += received;
      std::size_t consumed = 0;
      const ResponseParser::Result result =
          received == 0 ? reply.Close() : reply.Feed({buffer.data(), received}, consumed);
      switch (result) {
        case ResponseParser::Result::kNeedMore:
          continue;
        case ResponseParser::Result::kBad:
          throw EIdException(reply.error());
        case ResponseParser::Result::kClosedEarly:
          throw EIdConnClosedGracefully();
        case ResponseParser::Result::kDone:
          // Bytes past the reply were never asked for: the connection is spoilt.
          if (received == 0 || !reply.KeepAlive() || consumed < received) socket_.Close();
          return reply;
      }
    }
  }

  const ClientTimeouts timeouts_;
  UpstreamSocket socket_;
  std::string kept_host_;  // where the open connection leads
  std::uint16_t kept_port_ = 0;
};

HttpClient::HttpClient(ClientTimeouts timeouts) : impl_(std::make_unique<Impl>(timeouts)) {}

HttpClient::~HttpClient() = default;

std::string HttpClient::Get(const std::string& url) { return impl_->Get(url); }

}  // namespace lumetra::net
