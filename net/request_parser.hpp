#pragma once
// Reads one HTTP/1.x request, incrementally: the head is parsed line by line,
// the body is framed and thrown away.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/browser_guard.hpp"
#include "net/chunked_body.hpp"
#include "net/line_reader.hpp"

namespace lumetra::net {

/// Parses the request line ("METHOD SP target SP HTTP/x.y"), the header lines
/// and the empty line, then reads past a body framed by Content-Length or
/// chunked transfer coding. Line ends are CR LF or bare LF; leading empty
/// lines are skipped. Only the method, the target and the browser's signs are
/// kept; the head as a whole may not exceed kMaxHeadBytes.
class RequestParser {
 public:
  static constexpr size_t kMaxHeadBytes = 64 * 1024;

  enum class Status { kNeedMore, kComplete, kBad };
  struct Result {
    Status status;
    size_t used;  ///< bytes of the input that belong to this request
  };

  /// Feeds the next bytes from the client. After kComplete or kBad the parser
  /// takes nothing more. Never throws.
  Result Consume(std::string_view data);

  /// The request's method and target, their bytes as they came (bytes above
  /// 0x7F too); filled once the request line has been read.
  const std::string& method() const { return method_; }
  const std::string& target() const { return target_; }
  /// The header fields that tell a browser's request, noted as they come.
  const BrowserSigns& browser_signs() const { return browser_signs_; }
  /// The memory the parser holds: its line buffers and the target, each as
  /// big as the longest line has made it.
  size_t BufferBytes() const {
    return lines_.BufferBytes() + chunked_.BufferBytes() + method_.capacity() + target_.capacity();
  }

 private:
  enum class Stage { kHead, kFixedBody, kChunkedBody, kDone, kBad };

  size_t ConsumeHead(std::string_view data);
  bool IsRefusedAtOnce(char byte, bool line_start) const;
  bool OnHeadLine(std::string_view line);
  bool OnRequestLine(std::string_view line);
  bool OnHeaderLine(std::string_view line);
  bool OnContentLength(std::string_view value);
  bool OnTransferEncoding(std::string_view value);
  bool FinishHead();

  Stage stage_ = Stage::kHead;
  LineReader lines_{kMaxHeadBytes};
  size_t head_bytes_ = 0;
  std::string method_;
  std::string target_;
  BrowserSigns browser_signs_;
  std::optional<uint64_t> content_length_;
  bool has_transfer_encoding_ = false;
  bool chunked_last_ = false;  // the last transfer coding so far is "chunked"
  uint64_t body_left_ = 0;
  ChunkedBodySkipper chunked_{kMaxHeadBytes};
};

}  // namespace lumetra::net
