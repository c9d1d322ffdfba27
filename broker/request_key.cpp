#include "broker/request_key.hpp"

#include <algorithm>

namespace lumetra {

std::string_view ExtractRequestKey(std::string_view query) {
  const auto hash = query.find('#');
  return hash == std::string_view::npos ? std::string_view{} : query.substr(0, hash + 1);
}

std::string_view EntryKey(std::string_view entry) { return ExtractRequestKey(entry); }

size_t ReplyBodyOffset(std::string_view entry) {
  // Everything up to the first "#" (nothing when there is none) and the one
  // character after it go: one byte, as the reply is kept in ISO-8859-1.
  const auto hash = entry.find('#');
  const size_t skip = (hash == std::string_view::npos ? 0 : hash + 1) + 1;
  return std::min(skip, entry.size());
}

std::string_view ExtractReplyBody(std::string_view entry) { return entry.substr(ReplyBodyOffset(entry)); }

}  // namespace lumetra
