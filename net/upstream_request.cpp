/*
 * Takes a URL apart into the pieces of a plain HTTP GET and writes the request's bytes.
 * MakeUpstreamRequest strips the scheme, cuts off the query, splits host and port, then builds the
 * target and the Host value. It stops at the first problem with request.error set, before target
 * and host_header are filled, so RequestBytes is meant for a request without an error.
 * SafeRequestTarget and AsciiHostValue keep blanks and line breaks of the URL out of the request
 * line and the header.
 */
#include "net/upstream_request.hpp"

#include <algorithm>

#include "net/charset.hpp"
#include "net/header_tokens.hpp"

namespace lumetra::net {

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool IsPrintableAscii(unsigned char byte) { return byte >= 0x21 && byte <= 0x7E; }

void AppendPercentByte(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// `text` with each byte for which `escape` holds as "%XX"; the rest as it is.
template <typename Predicate>
std::string EscapeBytesWhere(std::string_view text, Predicate escape) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escape(byte)) AppendPercentByte(escaped, byte);
    else escaped += c;
  }
  return escaped;
}

// The Host value goes out as US-ASCII: each character outside it (and, so that
// no host can break the header line, each blank or control character) is "?".
std::string AsciiHostValue(std::string_view host) {
  std::string value;
  while (!host.empty()) {
    const Utf8Sequence sequence = NextUtf8Sequence(host);
    const auto byte = static_cast<unsigned char>(host.front());
    // One "?" stands for a whole character, not for each of its bytes: "bücher" gives "b?cher".
    // request.host keeps the name as it was.
    value += sequence.length == 1 && IsPrintableAscii(byte) ? host.front() : '?';
    host.remove_prefix(sequence.length);
  }
  return value;
}

// Splits "host[:port]" into `request`; false with `request.error` set when
// the port is not a number from 1 to 65535.
bool SplitAuthority(std::string_view authority, UpstreamRequest& request) {
  const std::size_t colon = authority.rfind(':');
  request.host = std::string(authority.substr(0, colon));
  if (colon != std::string_view::npos && colon + 1 < authority.size()) {
    unsigned long port = 0;
    for (const char c : authority.substr(colon + 1)) {
      // 65536 marks a bad port and sticks: once port is above 65535, each further character sets
      // it again, so a long run of digits cannot overflow. "80a" ends as 65536 and "0" as 0, and
      // both are refused below.
      if (c < '0' || c > '9' || port > 65535) port = 65536;
      else port = port * 10 + static_cast<unsigned long>(c - '0');
    }
    if (port == 0 || port > 65535) {
      request.error = "Invalid port number in URL: " + std::string(authority.substr(colon + 1));
      return false;
    }
    request.port = static_cast<std::uint16_t>(port);
  }
  if (request.host.empty()) {
    request.error = "No host name in URL";
    return false;
  }
  return true;
}

}  // namespace

std::string SafeRequestTarget(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  while (!text.empty()) {
    const Utf8Sequence sequence = NextUtf8Sequence(text);
    const auto lead = static_cast<unsigned char>(text.front());
    // "%" is printable and stays, so escapes already in the text are not escaped twice.
    if (sequence.length == 1 && IsPrintableAscii(lead)) {
      safe += text.front();
    } else if (sequence.valid && sequence.code_point <= 0xFF) {
      // Characters up to U+00FF go out as a single byte, their code point: "é", two bytes in
      // UTF-8, becomes "%E9". Beyond that the UTF-8 bytes are kept, and "€" becomes "%E2%82%AC".
      AppendPercentByte(safe, static_cast<unsigned char>(sequence.code_point));
    } else {
      for (std::size_t i = 0; i < sequence.length; ++i) {
        AppendPercentByte(safe, static_cast<unsigned char>(text[i]));
      }
    }
    text.remove_prefix(sequence.length);
  }
  return safe;
}

// Unlike SafeRequestTarget, this keeps the bytes of UTF-8 text: "é" becomes "%C3%A9", which
// SafeRequestTarget then leaves alone.
std::string EscapeBytesAboveAscii(std::string_view text) {
  return EscapeBytesWhere(text, [](unsigned char byte) { return byte > 0x7F; });
}

// For a path not escaped yet: "50%#1" becomes "50%25%231". A second pass would escape the new "%"
// signs again.
std::string EscapePathDelimiters(std::string_view path) {
  return EscapeBytesWhere(path, [](unsigned char byte) { return byte == '%' || byte == '#' || byte == '?'; });
}

UpstreamRequest MakeUpstreamRequest(std::string_view url_text) {
  UpstreamRequest request;
  std::string url(url_text);
  std::replace(url.begin(), url.end(), '\\', '/');

  std::string_view rest = url;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    const std::string_view scheme = rest.substr(0, scheme_end);
    if (!EqualsIgnoringCase(scheme, "http")) {
      request.error = "Unsupported protocol in URL: " + std::string(scheme);
      return request;
    }
    rest.remove_prefix(scheme_end + 3);
  }

  // The query is everything after the first "?", further "?" and "#" included.
  std::string_view query;
  // The query has to go before the search for the first slash, or a slash inside it could pass for
  // the start of the path: "host?next=/b" gives the host "host" and the target "/?next=/b".
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  const std::size_t slash = rest.find('/');
  if (!SplitAuthority(rest.substr(0, slash), request)) return request;

  std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // A fragment can only end the last path segment; a "#" further left stays.
  const std::size_t last_segment = path.rfind('/') + 1;
  // "/a#b/c#d" becomes "/a#b/c".
  if (const std::size_t hash = path.find('#', last_segment); hash != std::string::npos) {
    path.erase(hash);
  }
  std::string target = path;
  if (!query.empty()) target += "?" + std::string(query);
  request.target = SafeRequestTarget(target);

  request.host_header = AsciiHostValue(request.host);
  if (request.port != 80) request.host_header += ":" + std::to_string(request.port);
  return request;
}

std::string RequestBytes(const UpstreamRequest& request) {
  // Neither field is checked again here: a line break in one of them would end its line early.
  return "GET " + request.target + " HTTP/1.1\r\n" +
         "Host: " + request.host_header + "\r\n" +
         "Accept: text/html, */*\r\n"
         "Accept-Encoding: identity\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
         "\r\n";
}

}  // namespace lumetra::net
