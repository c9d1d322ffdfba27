#pragma once
// What the local server hands the request handler, and what the handler sets
// for the reply.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
  /// Set instead of content_text when the body is ready in the bytes it goes
  /// out as: sent as they are, from `delivered_from` on. A stored reply is
  /// handed over this way, moved, never copied, whatever its size.
  std::optional<std::string> delivered;
  std::size_t delivered_from = 0;

  /// The body the handler set: the delivered bytes, else content_text.
  std::string_view Body() const {
    return delivered ? std::string_view(*delivered).substr(delivered_from) : std::string_view(content_text);
  }
};

/// The request handler. Runs on a server I/O thread; may throw std::exception,
/// which turns the reply into a 500 carrying the exception's message.
using RequestHandlerFn = std::function<void(const RequestInfo&, ResponseInfo&)>;

}  // namespace lumetra::net
