#pragma once
// UTF-8 as the broker counts it: by characters, a stray byte counting as one.

#include <cstddef>

namespace lumetra {

/// Bytes in one UTF-8 character that starts with `lead` (1 for stray bytes).
inline size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace lumetra
