#include "broker/request_key.hpp"

#include "net/charset.hpp"

namespace lumetra {

std::string_view ExtractRequestKey(std::string_view query) {
  const auto hash = query.find('#');
  return hash == std::string_view::npos ? std::string_view{} : query.substr(0, hash + 1);
}

std::string_view EntryKey(std::string_view entry) { return ExtractRequestKey(entry); }

std::string_view ExtractReplyBody(std::string_view entry) {
  // Everything up to the first "#" (nothing when there is none) and the one
  // character after it go; that character may span several bytes.
  const auto hash = entry.find('#');
  const size_t next = hash == std::string_view::npos ? 0 : hash + 1;
  if (next >= entry.size()) return {};
  const size_t skip = next + net::Utf8LeadLength(static_cast<unsigned char>(entry[next]));
  return skip >= entry.size() ? std::string_view{} : entry.substr(skip);
}

}  // namespace lumetra
