#include "broker/log_message.hpp"

#include <algorithm>

#include "net/charset.hpp"

namespace lumetra {

std::string LogMessage(std::string_view message) {
  std::string safe;
  safe.reserve(std::min(message.size(), kLogMessageLimit * 4 + 3));
  size_t characters = 0;
  for (size_t at = 0; at < message.size(); ++characters) {
    if (characters == kLogMessageLimit) return safe + "...";
    const auto byte = static_cast<unsigned char>(message[at]);
    if (byte == '\r' && at + 1 < message.size() && message[at + 1] == '\n') {
      safe += "\r\n";  // counts as one
      at += 2;
    } else if (byte < 0x20 || byte == 0x7F) {
      safe += '?';
      ++at;
    } else {
      // The lead byte and the continuation bytes that follow it, no more:
      // a control byte never hides inside a broken sequence.
      size_t length = 1;
      while (length < net::Utf8LeadLength(byte) && at + length < message.size() &&
             (static_cast<unsigned char>(message[at + length]) & 0xC0) == 0x80) {
        ++length;
      }
      safe.append(message.substr(at, length));
      at += length;
    }
  }
  return safe;
}

}  // namespace lumetra
