#pragma once
// What the local server hands the request handler, and what the handler sets
// for the reply.

#include <functional>
#include <string>

namespace lumetra::net {

/// One request to the local endpoint, as the server read it.
struct RequestInfo {
  std::string method;        ///< "GET", "HEAD" or "POST"
  std::string document;      ///< the path, percent-decoded, UTF-8, always beginning with "/"
  std::string query_params;  ///< the bytes after the target's first "?", as received
};

/// What the handler sets; the server writes the reply from it.
struct ResponseInfo {
  std::string content_type;  ///< empty: no Content-Type header
  std::string content_text;  ///< UTF-8; sent as ISO-8859-1, "?" for what it cannot hold
};

/// The request handler. Runs on a server I/O thread; may throw std::exception,
/// which turns the reply into a 500 carrying the exception's message.
using RequestHandlerFn = std::function<void(const RequestInfo&, ResponseInfo&)>;

}  // namespace lumetra::net
