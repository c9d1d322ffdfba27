#pragma once
// What every fuzz target shares: a check that stops the run with a message
// when an invariant breaks, the fixed upstream every queued URL names, and
// the readers' common trial: the same bytes, however the network cuts them,
// read the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lumetra::fuzz {

/// The upstream the program is built for; no input may lead anywhere else.
inline constexpr std::string_view kUpstreamBase = LUMETRA_UPSTREAM_BASE;

/// Stops the run (libFuzzer then saves the input) when `holds` is false.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

/// The fuzzer's bytes as they came.
inline std::string_view AsBytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// What `read(input, step)` (reading `input` in pieces of `step` bytes)
/// makes of the input whole, once it has read the same byte by byte and in
/// pieces of `piece` bytes.
template <typename Read>
auto ReadAlikeHoweverCut(std::string_view input, size_t piece, const Read& read) {
  const auto whole = read(input, input.size() + 1);
  Check(whole == read(input, 1), "read byte by byte, the input reads differently");
  Check(whole == read(input, piece), "read in pieces, the input reads differently");
  return whole;
}

}  // namespace lumetra::fuzz
