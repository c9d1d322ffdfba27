#pragma once
// What every fuzz target shares: a check that stops the run with a message
// when an invariant breaks, and the fixed upstream every queued URL names.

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

}  // namespace lumetra::fuzz
