#pragma once
// From an upstream URL to where the client connects and the bytes it sends.

#include <cstdint>
#include <string>
#include <string_view>

namespace lumetra::net {

/// One GET as the client sends it.
struct UpstreamRequest {
  std::string host;         ///< as written in the URL, without the port; what the name lookup gets
  std::uint16_t port = 80;  ///< 80 unless the URL names a port
  std::string target;       ///< path and query, every byte outside 0x21..0x7E percent-encoded
  std::string host_header;  ///< host, plus ":port" when the port is not 80; ASCII only
  std::string error;        ///< why the URL cannot be fetched; empty when it can
};

/// Splits a UTF-8 URL "http://host[:port]/path?query" into the request. On a
/// URL that cannot be fetched (no host, bad port, another scheme) `error` says why.
UpstreamRequest MakeUpstreamRequest(std::string_view url);

/// The request bytes, all in one block: request line, Host, Accept,
/// Accept-Encoding, User-Agent, empty line.
std::string RequestBytes(const UpstreamRequest& request);

/// `text` with every byte outside printable ASCII percent-encoded: a character
/// up to U+00FF as "%XX" of its number, any other (and any byte that is not
/// UTF-8) as "%XX" of each of its bytes. Everything else stays as it is.
std::string SafeRequestTarget(std::string_view text);

/// `text` with each byte above 0x7F as "%XX" of that byte, whatever character
/// it belongs to; every other byte stays as it is. A query string's raw bytes
/// reach the upstream this way, exactly the bytes the indicator sent.
std::string EscapeBytesAboveAscii(std::string_view text);

/// A decoded path with "%", "#" and "?" as "%25", "%23" and "%3F": the
/// characters that would otherwise mean an escape, a fragment or the query
/// once the upstream reads the path again. Every other byte stays as it is.
std::string EscapePathDelimiters(std::string_view path);

}  // namespace lumetra::net
