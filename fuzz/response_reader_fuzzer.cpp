// Fuzzes the upstream client's reply reader: status line, header lines,
// skipped interim (1xx) replies, chunked, Content-Length and until-close bodies, the
// close of the connection at any point, and the decoding of the body by the
// charset the reply names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "net/charset.hpp"
#include "net/field_line.hpp"
#include "net/response_parser.hpp"

namespace lumetra::fuzz {
namespace {

using net::ResponseParser;
using Result = ResponseParser::Result;

struct Outcome {
  Result fed = Result::kNeedMore;  // once every byte was in, before any close
  Result final = Result::kNeedMore;
  std::size_t consumed = 0;
  bool head_complete = false;
  std::string status_line;
  int status = -1;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool keep_alive = false;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

// Feeds `input` in pieces of `step` bytes; when the reply still needs more
// after the last byte, the upstream closes the connection.
Outcome Parse(std::string_view input, std::size_t step) {
  ResponseParser parser;
  Outcome outcome;
  for (std::size_t at = 0; at < input.size() && outcome.fed == Result::kNeedMore;) {
    const std::string_view piece = input.substr(at, step);
    std::size_t used = 0;
    outcome.fed = parser.Feed(piece, used);
    Check(used <= piece.size(), "the reader used more bytes than it was given");
    if (outcome.fed == Result::kNeedMore) Check(used == piece.size(), "the reader left bytes while it needs more");
    outcome.consumed += used;
    at += piece.size();
  }
  outcome.final = outcome.fed == Result::kNeedMore ? parser.Close() : outcome.fed;
  Check(outcome.final != Result::kNeedMore, "a closed connection leaves the reply unsettled");
  outcome.head_complete = parser.HeadComplete();
  outcome.status_line = parser.head().status_line;
  outcome.status = parser.head().status_code;
  outcome.headers = parser.head().headers;
  outcome.body = parser.body();
  outcome.keep_alive = parser.KeepAlive();
  outcome.error = parser.error();
  return outcome;
}

void CheckOutcome(const Outcome& outcome, std::size_t size) {
  Check(outcome.consumed <= size, "the reader used more bytes than there were");
  Check(outcome.body.size() <= net::kReplyBodyLimit, "the body passed its limit");
  Check(outcome.status >= -1 && outcome.status <= 999, "a status outside three digits");
  Check((outcome.final == Result::kBad) == !outcome.error.empty(), "a bad reply without a reason, or the reverse");
  Check(outcome.status_line.find_first_of("\r\n") == std::string::npos, "the status line keeps a line end");
  for (const auto& [name, value] : outcome.headers) {
    Check(!name.empty() && name.find_first_of(" \t\r\n:") == std::string::npos, "a header name with a separator");
    Check(value.find_first_of("\r\n") == std::string::npos, "a header value with a line end");
  }
}

// Whatever bytes and charset the upstream names, the text is valid UTF-8 and
// survives the trip out in ISO-8859-1. The client reads the first
// Content-Type, whatever its letter case.
void CheckDecoding(const Outcome& outcome) {
  std::string charset;
  for (const auto& [name, value] : outcome.headers) {
    if (net::EqualsIgnoringCase(name, "Content-Type")) {
      charset = net::ContentTypeCharset(value);
      break;
    }
  }
  const std::string text = net::DecodeToUtf8(outcome.body, charset);
  for (std::string_view rest = text; !rest.empty();) {
    const net::Utf8Sequence sequence = net::NextUtf8Sequence(rest);
    Check(sequence.valid, "the decoded text is not UTF-8");
    rest.remove_prefix(sequence.length);
  }
  Check(net::EncodeLatin1(text).size() <= text.size(), "the ISO-8859-1 text grew");
}

}  // namespace
}  // namespace lumetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumetra::fuzz;
  const Outcome whole = ReadAlikeHoweverCut(AsBytes(data, size), 5, Parse);
  CheckOutcome(whole, size);
  CheckDecoding(whole);
  return 0;
}
