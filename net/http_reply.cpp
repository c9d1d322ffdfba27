#include "net/http_reply.hpp"

#include "net/charset.hpp"

namespace lumetra::net {

namespace {

// No Server, Date or any other header: the indicators' readers expect exactly
// these lines. Never an Access-Control-Allow-* header either: no web page may
// read what the relay answers.
std::string Compose(std::string_view status_line, std::string_view content_type, std::string_view body,
                    bool with_body, std::size_t body_length) {
  std::string reply;
  reply.reserve(96 + content_type.size() + (with_body ? body.size() : 0));
  reply.append(status_line).append("\r\nConnection: close\r\n");
  if (!content_type.empty()) reply.append("Content-Type: ").append(content_type).append("\r\n");
  if (body_length != 0) reply.append("Content-Length: ").append(std::to_string(body_length)).append("\r\n");
  reply.append("\r\n");
  if (with_body) reply.append(body);
  return reply;
}

std::string Compose(std::string_view status_line, std::string_view content_type, std::string_view body,
                    bool with_body) {
  return Compose(status_line, content_type, body, with_body, body.size());
}

}  // namespace

std::string BuildReply(const ResponseInfo& response, bool with_body) {
  if (response.delivered) return Compose("HTTP/1.1 200 OK", response.content_type, response.Body(), with_body);
  return Compose("HTTP/1.1 200 OK", response.content_type, EncodeLatin1(response.content_text), with_body);
}

std::string BuildReplyHead(const ResponseInfo& response) {
  return Compose("HTTP/1.1 200 OK", response.content_type, {}, false, response.Body().size());
}

std::string BuildErrorReply(std::string_view content_type, std::string_view message, bool with_body) {
  return Compose("HTTP/1.1 500 Internal Server Error", content_type, EncodeLatin1(message), with_body);
}

std::string BuildRefusal(std::string_view reason, bool with_body) {
  return Compose("HTTP/1.1 403 Forbidden", "text/plain", reason, with_body);
}

std::string_view EmptyReply() { return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"; }

}  // namespace lumetra::net
