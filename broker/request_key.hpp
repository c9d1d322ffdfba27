#pragma once
// The request key rule: how a key is cut from a query string and how the
// reply text is cut from a stored entry. A key is the query's bytes as they
// came; an entry is its key followed by the reply in the bytes it is handed
// out as (ISO-8859-1), so a character of the reply is one byte.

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
/// Where the reply text of `entry` begins (its size when the text is empty).
size_t ReplyBodyOffset(std::string_view entry);

}  // namespace lumetra
