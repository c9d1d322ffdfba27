#pragma once
// Text as a POSIX system's own calls take it: in the locale's character set.
// POSIX sources only.

#include <string>
#include <string_view>

namespace lumetra::net {

/// UTF-8 text in `codeset` (an iconv name, such as nl_langinfo(CODESET)
/// gives), each character the set cannot hold as "?", and so each byte that
/// starts no complete sequence. Unchanged when iconv cannot write the set.
std::string EncodeFromUtf8(std::string_view utf8, const std::string& codeset);

}  // namespace lumetra::net
