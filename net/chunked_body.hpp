#pragma once
// Reads past a chunked request body without keeping it.
//
// A reply's chunks are read by ResponseParser, by other rules, and must be.
// Here the body is thrown away and only its end matters, so whatever another
// reader could frame otherwise is refused (a blank after the size, an
// extension outside its grammar, a trailer line that is no field, a size past
// 16 hex digits), and a bare LF ends a line, as RFC 9112 lets a recipient
// choose; a refusal costs that one request. A reply's body is kept, and a
// refusal there is a logged failure and a restart: that reader skips
// extensions and trailer lines unread, caps a chunk's size at the body's
// limit, names each fault for the log, ends at a close inside the trailer
// lines, and wants CR LF around the chunk data, as the reply corpora do.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/line_reader.hpp"

namespace lumetra::net {

/// Follows the chunk framing (size lines with optional extensions, data,
/// last chunk, trailer lines) and throws the data away as it passes. Only a
/// size line or a trailer line is held, each at most `max_line` bytes; the
/// trailer section as a whole is held to the same limit.
class ChunkedBodySkipper {
 public:
  enum class Status { kNeedMore, kComplete, kBad };
  struct Result {
    Status status;
    size_t used;  ///< bytes of the input that belong to the body
  };

  explicit ChunkedBodySkipper(size_t max_line) : lines_(max_line), max_trailer_(max_line) {}

  /// Feeds the next bytes of the body. Never throws.
  Result Consume(std::string_view data);
  /// The memory held for the chunks' size and trailer lines.
  size_t BufferBytes() const { return lines_.BufferBytes(); }

 private:
  enum class State { kSizeLine, kData, kDataEnd, kDataEndLf, kTrailer, kDone, kBad };

  bool OnSizeLine(std::string_view line);
  bool OnTrailerLine(std::string_view line);

  State state_ = State::kSizeLine;
  LineReader lines_;
  uint64_t data_left_ = 0;
  size_t max_trailer_;
  size_t trailer_bytes_ = 0;
};

}  // namespace lumetra::net
