#include "net/chunked_body.hpp"

#include <algorithm>

#include "net/field_line.hpp"

namespace lumetra::net {

namespace {

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Takes a token from the front of `text`; false when there is none.
bool TakeToken(std::string_view& text) {
  const auto end = std::find_if_not(text.begin(), text.end(), IsTokenChar);
  const size_t length = static_cast<size_t>(end - text.begin());
  text.remove_prefix(length);
  return length > 0;
}

// Takes a quoted string with its backslash escapes from the front of `text`;
// false when it is not closed.
bool TakeQuotedString(std::string_view& text) {
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return true;
    }
  }
  return false;
}

// chunk-ext = *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ):
// blanks only ahead of something, never at the end of the line.
bool IsChunkExtensions(std::string_view text) {
  for (;;) {
    if (text.empty()) return true;
    SkipBlanks(text);
    if (text.empty() || text.front() != ';') return false;
    text.remove_prefix(1);
    SkipBlanks(text);
    if (!TakeToken(text)) return false;
    SkipBlanks(text);
    if (text.empty() || text.front() != '=') continue;
    text.remove_prefix(1);
    SkipBlanks(text);
    const bool value_ok = !text.empty() && text.front() == '"' ? TakeQuotedString(text) : TakeToken(text);
    if (!value_ok) return false;
  }
}

}  // namespace

// The size in hex, then nothing but extensions. A size longer than 16 hex
// digits cannot be counted and makes the body unreadable.
bool ChunkedBodySkipper::OnSizeLine(std::string_view line) {
  size_t digits = 0;
  uint64_t size = 0;
  while (digits < line.size() && HexValue(line[digits]) >= 0) {
    if (digits == 16) return false;
    size = size * 16 + static_cast<uint64_t>(HexValue(line[digits]));
    ++digits;
  }
  if (digits == 0 || !IsChunkExtensions(line.substr(digits))) return false;
  data_left_ = size;
  state_ = size == 0 ? State::kTrailer : State::kData;
  return true;
}

bool ChunkedBodySkipper::OnTrailerLine(std::string_view line) {
  if (line.empty()) {
    state_ = State::kDone;
    return true;
  }
  trailer_bytes_ += line.size();
  return trailer_bytes_ <= max_trailer_ && SplitFieldLine(line).has_value();
}

ChunkedBodySkipper::Result ChunkedBodySkipper::Consume(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && state_ != State::kDone && state_ != State::kBad) {
    switch (state_) {
      case State::kData: {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(data_left_, data.size() - i));
        data_left_ -= take;
        i += take;
        if (data_left_ == 0) state_ = State::kDataEnd;
        break;
      }
      case State::kDataEnd:
      case State::kDataEndLf: {
        // The data ends with CR LF (or a bare LF); anything else means the
        // size line lied.
        const char byte = data[i++];
        if (byte == '\n') {
          state_ = State::kSizeLine;
        } else if (byte == '\r' && state_ == State::kDataEnd) {
          state_ = State::kDataEndLf;
        } else {
          state_ = State::kBad;
        }
        break;
      }
      default: {
        const LineReader::Step step = lines_.Feed(data[i++]);
        if (step == LineReader::Step::kBad) {
          state_ = State::kBad;
        } else if (step == LineReader::Step::kLine) {
          const bool ok = state_ == State::kSizeLine ? OnSizeLine(lines_.line()) : OnTrailerLine(lines_.line());
          if (!ok) state_ = State::kBad;
        }
        break;
      }
    }
  }
  if (state_ == State::kBad) return {Status::kBad, i};
  return {state_ == State::kDone ? Status::kComplete : Status::kNeedMore, i};
}

}  // namespace lumetra::net
