#pragma once
// What a failed download may write into the error log. Its message can carry
// the upstream's bytes (a status line, a header line) or the indicator's (a
// URL's parts): escape codes and very long lines must not reach log.txt.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumetra {

/// The longest message an entry takes, in characters, before it is cut.
inline constexpr size_t kLogMessageLimit = 1024;

/// `message` with every control character made "?" (C0, DEL, C1, U+2028,
/// U+2029 and the bidirectional controls U+202A..U+202E and U+2066..U+2069),
/// and so each byte that is not well-formed UTF-8, but for the CR LF that
/// parts a socket error's two lines; cut after kLogMessageLimit characters
/// (a stray byte counts as one) with "..." at its end. An ordinary message
/// comes back unchanged.
std::string LogMessage(std::string_view message);

}  // namespace lumetra
