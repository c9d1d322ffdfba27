#pragma once
// The request key rule: how a key is cut from a query string and how the
// reply text is cut from a stored entry. Strings are UTF-8; positions count
// characters, not bytes, where that makes a difference.

#include <string>
#include <string_view>

namespace lumetra {

/// The query string up to and including its first "#"; empty when it has none.
std::string_view ExtractRequestKey(std::string_view query);

/// A stored entry's own key: its text up to and including its first "#".
std::string_view EntryKey(std::string_view entry);

/// The reply text of an entry: the entry without its key and without the one
/// character that follows the key. Empty when nothing is left.
std::string_view ExtractReplyBody(std::string_view entry);

}  // namespace lumetra
