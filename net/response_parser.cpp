#include "net/response_parser.hpp"

#include <algorithm>

#include "net/header_tokens.hpp"

namespace lumetra::net {

namespace {

// Every 1xx reply but 101 (which switches protocols) is interim: the final
// reply follows it on the same connection.
bool IsInterim(int status) { return status >= 100 && status < 200 && status != 101; }

constexpr std::size_t kChunkSizeLineLimit = 4096;


// Reads "HTTP/d.d SP+ ddd (SP reason)?" into `head`. A line of another form
// gives no number: the client reports such a reply as a failure.
void ParseStatusLine(ReplyHead& head) {
  std::string_view line = head.status_line;
  if (line.size() < 8 || line.substr(0, 5) != "HTTP/" || !IsAsciiDigit(line[5]) || line[6] != '.' ||
      !IsAsciiDigit(line[7])) {
    return;
  }
  head.version_major = line[5] - '0';
  head.version_minor = line[7] - '0';
  line.remove_prefix(8);
  if (line.empty() || line.front() != ' ') return;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line.size() < 3 || !IsAsciiDigit(line[0]) || !IsAsciiDigit(line[1]) || !IsAsciiDigit(line[2]) ||
      (line.size() > 3 && line[3] != ' ')) {
    return;
  }
  head.status_code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

std::optional<std::string_view> ReplyHead::Find(std::string_view name) const {
  for (const auto& [header, value] : headers) {
    if (EqualsIgnoringCase(header, name)) return value;
  }
  return std::nullopt;
}

std::string ContentTypeCharset(std::string_view content_type) {
  // Parameters follow the media type, each after a ";".
  std::string_view rest = content_type;
  for (std::size_t semicolon = rest.find(';'); semicolon != std::string_view::npos;
       semicolon = rest.find(';')) {
    rest.remove_prefix(semicolon + 1);
    const std::string_view parameter = rest.substr(0, rest.find(';'));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsIgnoringCase(TrimBlanks(parameter.substr(0, equals)), "charset")) continue;
    std::string_view value = TrimBlanks(parameter.substr(equals + 1));
    if (!value.empty() && value.front() == '"') {
      value.remove_prefix(1);
      value = value.substr(0, value.find('"'));
    }
    return std::string(value);
  }
  return "";
}

ResponseParser::Result ResponseParser::Feed(std::string_view bytes, std::size_t& consumed) {
  consumed = 0;
  while (consumed < bytes.size()) {
    Result result = Result::kNeedMore;
    const std::string_view rest = bytes.substr(consumed);
    switch (state_) {
      case State::kStatusLine:
      case State::kHeaderLines:
      case State::kChunkSize:
      case State::kTrailers:
        result = FeedHeadByte(rest.front());
        ++consumed;
        break;
      case State::kLengthBody:
      case State::kChunkData: {
        consumed += TakeBody(rest, remaining_);
        if (!error_.empty()) return Result::kBad;
        if (remaining_ == 0) {
          if (state_ == State::kLengthBody) return Finish();
          state_ = State::kChunkDataCr;
        }
        break;
      }
      case State::kUntilClose:
        consumed += TakeBody(rest, rest.size());
        if (!error_.empty()) return Result::kBad;
        break;
      case State::kChunkDataCr:
      case State::kChunkDataLf: {
        const char expected = state_ == State::kChunkDataCr ? '\r' : '\n';
        if (rest.front() != expected) return Fail("Chunk data not followed by CRLF");
        ++consumed;
        state_ = state_ == State::kChunkDataCr ? State::kChunkDataLf : State::kChunkSize;
        break;
      }
      case State::kDone:
        return Result::kDone;
      case State::kBad:
        return Result::kBad;
    }
    if (result != Result::kNeedMore) return result;
  }
  if (state_ == State::kDone) return Result::kDone;
  return state_ == State::kBad ? Result::kBad : Result::kNeedMore;
}

ResponseParser::Result ResponseParser::Close() {
  keep_alive_ = false;
  switch (state_) {
    case State::kHeaderLines:
      // A success cut before its head's blank line is a cut reply: what it
      // framed, and whether a Location would have come, is unknown.
      if (head_.status_code >= 200 && head_.status_code <= 299) return Result::kClosedEarly;
      // Any other status line stands as what it reports; a last line cut off
      // by the close counts when it reads as a header and is dropped otherwise.
      if (!line_.empty() && line_.find('\r') == std::string::npos) (void)ProcessHeaderLine(line_);
      error_.clear();
      if (IsInterim(head_.status_code)) return Result::kClosedEarly;  // a close after an interim reply
      return Finish();
    case State::kLengthBody:  // fewer bytes than Content-Length announced: a cut reply
      return Result::kClosedEarly;
    case State::kUntilClose:   // here the close is the framing
    case State::kTrailers:     // the body is whole; only trailer lines were cut
      state_ = State::kDone;
      return Result::kDone;
    case State::kDone:
      return Result::kDone;
    case State::kBad:
      return Result::kBad;
    default:  // before a complete status line, or inside the chunks
      return Result::kClosedEarly;
  }
}

ResponseParser::Result ResponseParser::FeedHeadByte(char byte) {
  const bool chunk_line = state_ == State::kChunkSize;
  if (!chunk_line && ++head_bytes_ > kReplyHeadLimit) return Fail("Reply header too large");
  if (chunk_line && line_.size() >= kChunkSizeLineLimit) return Fail("Chunk size line too long");
  if (byte != '\n') {
    line_ += byte;
    return Result::kNeedMore;
  }
  std::string line = std::move(line_);
  line_.clear();
  const bool had_cr = !line.empty() && line.back() == '\r';
  if (had_cr) line.pop_back();
  if (line.find('\r') != std::string::npos) return Fail("Bare CR in reply header");
  if (chunk_line) {
    if (!had_cr) return Fail("Chunk size line not ended by CRLF");
    return ProcessChunkSize(line);
  }
  return ProcessHeadLine(line);
}

ResponseParser::Result ResponseParser::ProcessHeadLine(std::string_view line) {
  switch (state_) {
    case State::kStatusLine:
      if (line.empty()) return Result::kNeedMore;  // blank lines ahead of a status line are skipped
      head_.status_line = std::string(line);
      ParseStatusLine(head_);
      state_ = State::kHeaderLines;
      return Result::kNeedMore;
    case State::kTrailers:
      // Trailer lines are read and dropped; the empty line ends the reply.
      return line.empty() ? Finish() : Result::kNeedMore;
    default:
      return line.empty() ? EndOfHead() : ProcessHeaderLine(line);
  }
}

ResponseParser::Result ResponseParser::ProcessHeaderLine(std::string_view line) {
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded line continues the value of the header above it.
    if (head_.headers.empty()) return Fail("Invalid header line: " + std::string(line));
    std::string& value = head_.headers.back().second;
    const std::string_view more = TrimBlanks(line);
    if (!more.empty()) value += (value.empty() ? "" : " ") + std::string(more);
    return Result::kNeedMore;
  }
  const std::size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  if (colon == std::string_view::npos || name.empty() ||
      !std::all_of(name.begin(), name.end(), IsTokenChar)) {
    return Fail("Invalid header line: " + std::string(line));
  }
  head_.headers.emplace_back(std::string(name), std::string(TrimBlanks(line.substr(colon + 1))));
  return Result::kNeedMore;
}

// Decides the body's framing once the empty line has ended the header block.
ResponseParser::Result ResponseParser::EndOfHead() {
  const int status = head_.status_code;
  if (IsInterim(status)) {
    head_ = ReplyHead{};  // an interim reply is skipped: the real one follows
    state_ = State::kStatusLine;
    return Result::kNeedMore;
  }
  head_complete_ = true;
  const bool version_1_1 = head_.version_major > 1 || (head_.version_major == 1 && head_.version_minor >= 1);
  const bool close = HeaderHasToken(head_.headers, "Connection", "close");
  keep_alive_ = !close && (version_1_1 || HeaderHasToken(head_.headers, "Connection", "keep-alive"));

  if ((status >= 100 && status < 200) || status == 204 || status == 304) return Finish();
  if (LastHeaderToken(head_.headers, "Transfer-Encoding") == "chunked") {
    state_ = State::kChunkSize;
    return Result::kNeedMore;
  }
  if (head_.Find("Content-Length")) {
    const std::optional<std::size_t> length = ContentLength(head_.headers);
    if (!length) return Fail("Invalid Content-Length");
    if (*length > kReplyBodyLimit) return Fail("Reply body too large");
    remaining_ = *length;
    state_ = State::kLengthBody;
    return remaining_ == 0 ? Finish() : Result::kNeedMore;
  }
  keep_alive_ = false;  // only the close ends this body
  state_ = State::kUntilClose;
  return Result::kNeedMore;
}

// "hex-size [BWS] [; extensions]": extensions are tolerated and ignored.
ResponseParser::Result ResponseParser::ProcessChunkSize(std::string_view line) {
  std::size_t size = 0;
  std::size_t digits = 0;
  for (; digits < line.size() && HexValue(line[digits]) >= 0; ++digits) {
    size = size * 16 + static_cast<std::size_t>(HexValue(line[digits]));
    if (size > kReplyBodyLimit) return Fail("Reply body too large");
  }
  const std::string_view rest = TrimBlanks(line.substr(digits));
  if (digits == 0 || (!rest.empty() && rest.front() != ';')) {
    return Fail("Invalid chunk size: " + std::string(line));
  }
  if (size == 0) {
    head_bytes_ = 0;  // the trailer lines have a limit of their own
    state_ = State::kTrailers;
    return Result::kNeedMore;
  }
  remaining_ = size;
  state_ = State::kChunkData;
  return Result::kNeedMore;
}

// Appends up to `limit` of `bytes` to the body; returns how many it took.
std::size_t ResponseParser::TakeBody(std::string_view bytes, std::size_t limit) {
  const std::size_t take = std::min(bytes.size(), limit);
  if (body_.size() + take > kReplyBodyLimit) {
    Fail("Reply body too large");
    return take;
  }
  body_.append(bytes.substr(0, take));
  if (state_ != State::kUntilClose) remaining_ -= take;
  return take;
}

ResponseParser::Result ResponseParser::Fail(std::string message) {
  error_ = std::move(message);
  state_ = State::kBad;
  keep_alive_ = false;
  return Result::kBad;
}

ResponseParser::Result ResponseParser::Finish() {
  state_ = State::kDone;
  return Result::kDone;
}

}  // namespace lumetra::net
