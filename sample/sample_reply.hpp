#pragma once
// What the sample data server answers: the request head read, the reply
// written. No sockets here.

#include <optional>
#include <string>
#include <string_view>

namespace lumetra::sample {

/// The longest request target answered; a longer one gets 414.
inline constexpr size_t kTargetLimit = 2048;
/// The most bytes a request head may take, the blank line included.
inline constexpr size_t kHeadLimit = 8192;

/// A request head as far as the sample needs it.
struct RequestHead {
  std::string method;
  std::string target;
  std::string version;  ///< "HTTP/1.0" or "HTTP/1.1"
  bool keep_alive = false;
  bool has_body = false;  ///< a non-zero Content-Length or any Transfer-Encoding
};

/// Parses a request head: the request line and the header lines, each ended
/// by CRLF (the blank line may follow). Empty when the request line is
/// malformed or the version is not HTTP/1.x.
std::optional<RequestHead> ParseRequestHead(std::string_view head);

struct Reply {
  int status = 0;
  std::string bytes;       ///< status line, headers and body
  bool keep_open = false;  ///< read the next request on the same connection
};

/// The reply to `head` (empty: the request could not be read). A GET gets 200
/// with a made-up quote (QuoteText behind one leading line feed); anything
/// else gets an error status and the connection is closed after it.
Reply Answer(const std::optional<RequestHead>& head);

/// The reply to a request head longer than kHeadLimit: 431, then close.
Reply AnswerOversizedHead();

/// "<SYMBOL> <price> sample quote for <target>\n": the symbol is the query's
/// `symbol` parameter in capitals ("SAMPLE" without one), the price made up
/// from it, the same for every request. Bytes outside printable ASCII in the
/// target show as "?".
std::string QuoteText(std::string_view target);

/// `text` with every byte outside printable ASCII replaced by "?": safe in one
/// line of a log or a plain ASCII reply.
std::string Printable(std::string_view text);

}  // namespace lumetra::sample
