#pragma once
// The bytes of the local server's replies. Each is built once, whole, so the
// connection writes it with a single call; only a big stored reply follows
// its head as it is.

#include <string>
#include <string_view>

#include "net/request_info.hpp"

namespace lumetra::net {

/// "HTTP/1.1 200 OK", "Connection: close", "Content-Type" when the handler set
/// one, "Content-Length" when the body is not empty, the empty line, then the
/// body in ISO-8859-1 (delivered bytes as they are) unless `with_body` is
/// false (HEAD).
std::string BuildReply(const ResponseInfo& response, bool with_body);

/// BuildReply's head alone, for delivered bytes that go out after it as they
/// are: a big body is not copied into the reply.
std::string BuildReplyHead(const ResponseInfo& response);

/// The 500 reply for a handler that failed with `message`: the same form as
/// BuildReply, the message as the body.
std::string BuildErrorReply(std::string_view content_type, std::string_view message, bool with_body);

/// The reply to a request refused before the handler (see BrowserSigns):
/// "HTTP/1.1 403 Forbidden", "Connection: close", "Content-Type: text/plain",
/// "Content-Length", the empty line, then `reason` (ASCII) unless `with_body`
/// is false (HEAD).
std::string BuildRefusal(std::string_view reason, bool with_body);

/// The reply to a method the handler does not serve: status line,
/// "Connection: close" and the empty line.
std::string_view EmptyReply();

}  // namespace lumetra::net
