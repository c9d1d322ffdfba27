#include "net/request_parser.hpp"

#include <algorithm>
#include <vector>

#include "net/field_line.hpp"

namespace lumetra::net {

namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The words of the request line, split at runs of spaces.
std::vector<std::string_view> SplitAtSpaces(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const size_t end = std::min(line.find(' ', i), line.size());
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// "HTTP/" DIGIT "." DIGIT with major version 0 or 1: every version whose
// messages look like ours. The reply names HTTP/1.1 whatever is asked.
bool IsSupportedVersion(std::string_view version) {
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && (version[5] == '0' || version[5] == '1') &&
         version[6] == '.' && IsAsciiDigit(version[7]);
}

}  // namespace

RequestParser::Result RequestParser::Consume(std::string_view data) {
  size_t used = 0;
  if (stage_ == Stage::kHead) used = ConsumeHead(data);
  if (stage_ == Stage::kFixedBody && used < data.size()) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(body_left_, data.size() - used));
    body_left_ -= take;
    used += take;
    if (body_left_ == 0) stage_ = Stage::kDone;
  }
  if (stage_ == Stage::kChunkedBody && used < data.size()) {
    const ChunkedBodySkipper::Result body = chunked_.Consume(data.substr(used));
    used += body.used;
    if (body.status == ChunkedBodySkipper::Status::kComplete) stage_ = Stage::kDone;
    if (body.status == ChunkedBodySkipper::Status::kBad) stage_ = Stage::kBad;
  }
  switch (stage_) {
    case Stage::kDone:
      return {Status::kComplete, used};
    case Stage::kBad:
      return {Status::kBad, used};
    default:
      return {Status::kNeedMore, used};
  }
}

// Returns how many bytes of `data` belong to the head.
size_t RequestParser::ConsumeHead(std::string_view data) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (++head_bytes_ > kMaxHeadBytes) {
      stage_ = Stage::kBad;
      return i;
    }
    const bool line_start = lines_.AtLineStart();
    const LineReader::Step step = lines_.Feed(data[i]);
    if (step == LineReader::Step::kBad || IsRefusedAtOnce(data[i], line_start) ||
        (step == LineReader::Step::kLine && !OnHeadLine(lines_.line()))) {
      stage_ = Stage::kBad;
      return i + 1;
    }
    if (stage_ != Stage::kHead) return i + 1;
  }
  return data.size();
}

// What makes the head unreadable whatever follows, refused as soon as it
// arrives: a control character in the request line (binary junk may never
// send a line end), or a blank opening a header line (a folded continuation,
// which we do not take).
bool RequestParser::IsRefusedAtOnce(char byte, bool line_start) const {
  if (method_.empty()) return IsControl(byte) && byte != '\r' && byte != '\n';
  return line_start && (byte == ' ' || byte == '\t');
}

bool RequestParser::OnHeadLine(std::string_view line) {
  if (method_.empty()) return line.empty() || OnRequestLine(line);  // empty lines before a request are allowed
  if (line.empty()) return FinishHead();
  return OnHeaderLine(line);
}

// "METHOD target HTTP/x.y", the parts separated by one or more spaces,
// trailing spaces allowed. A line without a version (HTTP/0.9) is refused:
// its client would expect a reply without status line and headers.
bool RequestParser::OnRequestLine(std::string_view line) {
  const std::vector<std::string_view> words = SplitAtSpaces(line);
  if (words.size() != 3 || !IsToken(words[0]) || !IsSupportedVersion(words[2])) return false;
  if (std::any_of(words[1].begin(), words[1].end(), IsControl)) return false;
  method_ = words[0];
  target_ = words[1];
  return true;
}

bool RequestParser::OnHeaderLine(std::string_view line) {
  const std::optional<FieldLine> field = SplitFieldLine(line);
  if (!field) return false;
  if (EqualsIgnoringCase(field->name, "Content-Length")) return OnContentLength(field->value);
  if (EqualsIgnoringCase(field->name, "Transfer-Encoding")) return OnTransferEncoding(field->value);
  browser_signs_.Note(field->name, field->value);
  return true;
}

// One Content-Length, decimal digits only: a second one or a list would leave
// the body's end in doubt.
bool RequestParser::OnContentLength(std::string_view value) {
  if (content_length_ || value.empty() || !std::all_of(value.begin(), value.end(), IsAsciiDigit)) return false;
  uint64_t length = 0;
  for (const char digit : value) {
    const auto value = static_cast<uint64_t>(digit - '0');
    if (length > (UINT64_MAX - value) / 10) return false;
    length = length * 10 + value;
  }
  content_length_ = length;
  return true;
}

// A comma-separated list of codings, each a token with optional parameters
// after ";"; over all Transfer-Encoding lines "chunked" may come only last.
bool RequestParser::OnTransferEncoding(std::string_view value) {
  has_transfer_encoding_ = true;
  while (!value.empty()) {
    const size_t comma = std::min(value.find(','), value.size());
    const std::string_view element = TrimBlanks(value.substr(0, comma));
    value.remove_prefix(std::min(comma + 1, value.size()));
    if (element.empty()) continue;
    const size_t name_end = std::min(element.find_first_of(" \t;"), element.size());
    const std::string_view coding = element.substr(0, name_end);
    const std::string_view parameters = TrimBlanks(element.substr(name_end));
    if (!IsToken(coding) || (!parameters.empty() && parameters.front() != ';')) return false;
    if (std::any_of(parameters.begin(), parameters.end(), [](char c) { return IsControl(c) && c != '\t'; })) {
      return false;
    }
    if (chunked_last_) return false;  // something after "chunked"
    chunked_last_ = EqualsIgnoringCase(coding, "chunked");
  }
  return true;
}

// Decides how the body is framed. Both Content-Length and Transfer-Encoding,
// or a transfer coding that does not end in "chunked", leave the body's end
// unknown: the request cannot be read.
bool RequestParser::FinishHead() {
  if (has_transfer_encoding_) {
    if (content_length_ || !chunked_last_) return false;
    stage_ = Stage::kChunkedBody;
  } else if (content_length_.value_or(0) > 0) {
    body_left_ = *content_length_;
    stage_ = Stage::kFixedBody;
  } else {
    stage_ = Stage::kDone;
  }
  return true;
}

}  // namespace lumetra::net
