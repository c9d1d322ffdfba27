#pragma once
// The values both programs are built with. Nothing is read from a file, the
// environment, the registry or the command line: an indicator knows where
// to poll because these never change.

#include <cstdint>

namespace lumetra {

inline constexpr const char* kListenAddress = "127.0.0.1";
inline constexpr uint16_t kListenPort = 800;
/// Scheme and host every forwarded URL begins with; chosen when the program
/// is built (LUMETRA_UPSTREAM_BASE).
inline constexpr const char* kUpstreamBase = LUMETRA_UPSTREAM_BASE;

}  // namespace lumetra
