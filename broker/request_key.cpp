#include "broker/request_key.hpp"

namespace lumetra {

std::string_view ExtractRequestKey(std::string_view query) {
  const auto hash = query.find('#');
  return hash == std::string_view::npos ? std::string_view{} : query.substr(0, hash + 1);
}

std::string_view EntryKey(std::string_view entry) { return ExtractRequestKey(entry); }

namespace {
// Bytes in one UTF-8 character that starts with `lead` (1 for stray bytes).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}
}  // namespace

std::string_view ExtractReplyBody(std::string_view entry) {
  // Everything up to the first "#" (nothing when there is none) and the one
  // character after it go; that character may span several bytes.
  const auto hash = entry.find('#');
  const size_t next = hash == std::string_view::npos ? 0 : hash + 1;
  if (next >= entry.size()) return {};
  const size_t skip = next + Utf8Length(static_cast<unsigned char>(entry[next]));
  return skip >= entry.size() ? std::string_view{} : entry.substr(skip);
}

}  // namespace lumetra
