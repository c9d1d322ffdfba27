#include "net/browser_guard.hpp"

#include <algorithm>

#include "net/field_line.hpp"

namespace lumetra::net {

namespace {

constexpr std::string_view kOriginRefusal =
    "Forbidden: the request carries an Origin header, so a web page sent it; the relay serves only local programs.\n";
constexpr std::string_view kFetchMetadataRefusal =
    "Forbidden: the request carries a Sec-Fetch header, which only web browsers send; browsers are refused, the "
    "relay serves only local programs.\n";
constexpr std::string_view kHostCountRefusal = "Forbidden: the request carries more than one Host header.\n";
constexpr std::string_view kHostRefusal =
    "Forbidden: the Host header does not name this relay (a loopback address, with the relay's port if any).\n";

// "127." and three more decimal numbers up to 255, dotted: the form a
// browser puts in Host. A name that merely begins so
// ("127.0.0.1.evil.example") is not one. One pass: this runs on every poll.
bool IsLoopbackIpv4(std::string_view host) {
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  int digits = 0;
  int value = 0;
  for (const char c : host.substr(4)) {
    if (c == '.') {
      if (digits == 0 || ++dots > 2) return false;
      digits = value = 0;
    } else if (!IsAsciiDigit(c) || ++digits > 3 || (value = value * 10 + (c - '0')) > 255) {
      return false;
    }
  }
  return dots == 2 && digits > 0;
}

bool IsLoopbackName(std::string_view host) {
  return IsLoopbackIpv4(host) || EqualsIgnoringCase(host, "localhost") || EqualsIgnoringCase(host, "localhost.") ||
         host == "[::1]";
}

// 1 to 5 decimal digits worth 65535 at most; -1 for anything else.
int32_t PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int32_t value = 0;
  for (const char c : text) {
    if (!IsAsciiDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 ? value : -1;
}

}  // namespace

void BrowserSigns::NoteField(std::string_view name, std::string_view value) {
  // Only Host's value matters; the others are refused for being there.
  switch (name.size()) {
    case 4:
      if (EqualsIgnoringCase(name, "Host")) NoteHost(value);
      return;
    case 6:
      if (EqualsIgnoringCase(name, "Origin")) origin_ = true;
      return;
    case 14:
      // Sec-Fetch-Site, -Mode, -Dest and -User, whatever their value: even
      // "Sec-Fetch-Site: none" comes from a browser, for instance after a
      // web site redirected a navigation the user started to the relay.
      if (EqualsIgnoringCase(name.substr(0, 10), "Sec-Fetch-")) {
        const std::string_view kind = name.substr(10);
        if (EqualsIgnoringCase(kind, "Site") || EqualsIgnoringCase(kind, "Mode") ||
            EqualsIgnoringCase(kind, "Dest") || EqualsIgnoringCase(kind, "User")) {
          fetch_metadata_ = true;
        }
      }
      return;
    default:
      return;
  }
}

// "host" or "host:port", the host an IPv6 literal in brackets or a name.
void BrowserSigns::NoteHost(std::string_view value) {
  host_fields_ = static_cast<uint8_t>(std::min(host_fields_ + 1, 2));
  const size_t host_end = value.starts_with('[') ? std::min(value.find(']'), value.size() - 1) + 1
                                                 : std::min(value.find(':'), value.size());
  const std::string_view host = value.substr(0, host_end);
  const std::string_view rest = value.substr(host_end);
  host_port_ = -1;
  if (!rest.empty()) {
    host_port_ = rest.front() == ':' ? PortNumber(rest.substr(1)) : -1;
    host_loopback_ = host_port_ >= 0 && IsLoopbackName(host);
    return;
  }
  host_loopback_ = IsLoopbackName(host);
}

std::string_view BrowserSigns::Refusal(uint16_t listening_port) const {
  if (origin_) return kOriginRefusal;
  if (fetch_metadata_) return kFetchMetadataRefusal;
  if (host_fields_ > 1) return kHostCountRefusal;
  if (host_fields_ == 1 && (!host_loopback_ || (host_port_ >= 0 && host_port_ != listening_port))) {
    return kHostRefusal;
  }
  return {};
}

}  // namespace lumetra::net
