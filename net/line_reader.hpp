#pragma once
// Cuts a request's bytes into lines: its head and its chunked body's size and
// trailer lines.
//
// The reply reader (ResponseParser) cuts its lines itself, by other rules, and
// must: where a request ends is all the server takes from it, so this reader
// refuses at once what another reader could split otherwise (a NUL, a CR not
// before a LF), and it holds each line to a limit of its own, as a chunked
// body's lines have no head to count against. A reply's lines are read by us
// alone and a reply refused is a logged failure and a restart, so that reader
// keeps a NUL, judges a CR only once its line has ended (the close may end
// a failure's head first, and its status line must still count), counts its
// limit over the whole head, and wants CR LF after a chunk size.

#include <cstddef>
#include <string>

namespace lumetra::net {

/// Assembles one line at a time. A line ends with CR LF or a bare LF; a CR
/// anywhere else, or a NUL byte, makes the input unreadable, since a reader
/// that took either for a line end would split the request differently.
/// Every other byte is kept as it came: bytes above 0x7F too, so that two
/// request keys that differ only in them stay two keys.
class LineReader {
 public:
  enum class Step { kMore, kLine, kBad };

  explicit LineReader(size_t max_line) : max_line_(max_line) {}

  /// Feeds one byte. kLine: line() holds a complete line without its end,
  /// valid until the next Feed. kBad: the byte broke the rules above or the
  /// line grew beyond its limit.
  Step Feed(char byte) {
    if (line_done_) {
      line_.clear();
      line_done_ = false;
    }
    if (pending_cr_) {
      pending_cr_ = false;
      if (byte != '\n') return Step::kBad;
      line_done_ = true;
      return Step::kLine;
    }
    switch (byte) {
      case '\r':
        pending_cr_ = true;
        return Step::kMore;
      case '\n':
        line_done_ = true;
        return Step::kLine;
      case '\0':
        return Step::kBad;
      default:
        if (line_.size() >= max_line_) return Step::kBad;
        line_ += byte;
        return Step::kMore;
    }
  }

  /// True when the next byte is the first of a line.
  bool AtLineStart() const { return line_done_ || (line_.empty() && !pending_cr_); }

  /// The line so far (complete after kLine).
  const std::string& line() const { return line_; }
  /// The memory the reader holds for lines: as much as its longest line took.
  size_t BufferBytes() const { return line_.capacity(); }

 private:
  size_t max_line_;
  std::string line_;
  bool pending_cr_ = false;
  bool line_done_ = false;
};

}  // namespace lumetra::net
