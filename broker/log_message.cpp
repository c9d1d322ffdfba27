#include "broker/log_message.hpp"

#include <algorithm>

#include "net/charset.hpp"

namespace lumetra {

namespace {

// Characters a terminal or an editor acts on rather than shows: C0 and DEL,
// the C1 controls (U+009B is the 8-bit CSI, and a single-byte locale writes
// it as the raw byte 0x9B), the line and paragraph separators, and the
// bidirectional embeddings, overrides and isolates that reorder what follows.
bool IsControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string LogMessage(std::string_view message) {
  std::string safe;
  safe.reserve(std::min(message.size(), kLogMessageLimit * 4 + 3));
  size_t characters = 0;
  for (std::string_view rest = message; !rest.empty(); ++characters) {
    if (characters == kLogMessageLimit) return safe + "...";
    if (rest.starts_with("\r\n")) {
      safe += "\r\n";  // counts as one
      rest.remove_prefix(2);
      continue;
    }
    // A byte that starts no well-formed sequence is one character, made "?"
    // like a control: a stray 0x9B is the 8-bit CSI to a terminal.
    const net::Utf8Sequence sequence = net::NextUtf8Sequence(rest);
    // A lone surrogate reads as one character but is no UTF-8 either.
    const bool surrogate = sequence.code_point >= 0xD800 && sequence.code_point <= 0xDFFF;
    if (!sequence.valid || surrogate || IsControlCharacter(sequence.code_point)) safe += '?';
    else safe.append(rest.substr(0, sequence.length));
    rest.remove_prefix(sequence.length);
  }
  return safe;
}

}  // namespace lumetra
