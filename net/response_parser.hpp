#pragma once
// Reads one upstream reply as its bytes arrive: status line, header lines and
// body (chunked, Content-Length or until close). Skips interim replies (every
// 1xx but 101).
// Never throws: it answers need more, done, bad, or closed early.
//
// It cuts its own lines and reads its own chunks instead of using the request
// side's LineReader and ChunkedBodySkipper: a reply refused here is a logged
// failure and a restart, so it takes what the request side refuses (a NUL in
// a line, any chunk extension, a blank after a chunk size, trailer lines of
// any form), and on the rest it follows the reply readers the tests compare
// it with (CR LF around chunk data, a bare LF after a header line). See
// line_reader.hpp and chunked_body.hpp for the request side's reasons.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra::net {

/// A reply header block larger than this (status line, header lines and any
/// skipped interim replies, or the trailer lines) is refused.
inline constexpr std::size_t kReplyHeadLimit = 64 * 1024;
/// A reply body larger than this, announced or received, is refused.
inline constexpr std::size_t kReplyBodyLimit = 256 * 1024 * 1024;

/// The status line and header lines of a reply.
struct ReplyHead {
  std::string status_line;  ///< as received, without its line end
  int status_code = -1;     ///< -1 when the status line gives no number
  int version_major = 0;    ///< 0.0 when the status line gives no version
  int version_minor = 0;
  std::vector<std::pair<std::string, std::string>> headers;  ///< names as received, values trimmed

  /// The value of the first header called `name` (any case); nullopt when absent.
  std::optional<std::string_view> Find(std::string_view name) const;
};

/// The charset parameter of a Content-Type value (any case, quoted or not,
/// returned without quotes); empty when there is none.
std::string ContentTypeCharset(std::string_view content_type);

class ResponseParser {
 public:
  enum class Result {
    kNeedMore,     ///< the reply goes on
    kDone,         ///< the reply is complete
    kBad,          ///< the bytes break the protocol; error() says how
    kClosedEarly,  ///< the upstream closed before a status line, inside a success's head, short of the body's announced length, or inside a chunked body
  };

  /// Reads what it can of `bytes`. On kDone, `consumed` tells where the reply
  /// ended; bytes after it are not part of it. Call again only on kNeedMore.
  Result Feed(std::string_view bytes, std::size_t& consumed);

  /// The upstream closed the connection: settles the reply with what arrived.
  /// A close ends a body read until the close, or the trailer lines, as a
  /// complete reply, and the head of a reply that is no success (its status
  /// line says what went wrong); anywhere else (a success's head, a
  /// Content-Length body short of its length, the chunks) the reply was cut:
  /// kClosedEarly.
  Result Close();

  /// Whether the empty line after the header lines has arrived.
  bool HeadComplete() const { return head_complete_; }
  const ReplyHead& head() const { return head_; }
  const std::string& body() const { return body_; }
  const std::string& error() const { return error_; }
  /// Whether the connection may carry the next request (meaningful when done).
  bool KeepAlive() const { return keep_alive_; }

 private:
  enum class State {
    kStatusLine, kHeaderLines, kLengthBody, kUntilClose,
    kChunkSize, kChunkData, kChunkDataCr, kChunkDataLf, kTrailers, kDone, kBad,
  };

  Result FeedHeadByte(char byte);
  Result ProcessHeadLine(std::string_view line);
  Result ProcessHeaderLine(std::string_view line);
  Result EndOfHead();
  Result ProcessChunkSize(std::string_view line);
  std::size_t TakeBody(std::string_view bytes, std::size_t limit);
  Result Fail(std::string message);
  Result Finish();

  State state_ = State::kStatusLine;
  ReplyHead head_;
  std::string body_;
  std::string line_;            // the line being read (head, chunk size or trailer)
  std::size_t head_bytes_ = 0;  // counts towards kReplyHeadLimit
  std::size_t remaining_ = 0;   // bytes still due in a Content-Length body or a chunk
  bool head_complete_ = false;
  bool keep_alive_ = false;
  std::string error_;
};

}  // namespace lumetra::net
