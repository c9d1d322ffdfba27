#pragma once
// The promise behind every queued URL: whatever an indicator sends, the
// request that leaves for the upstream names the fixed host and carries
// exactly the request line and the four fixed header lines.

#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "net/upstream_request.hpp"

namespace lumetra::fuzz {

/// Checks what the client would send for `fetch_url`, a URL the broker built.
inline void CheckUpstreamRequest(const std::string& fetch_url) {
  const net::UpstreamRequest request = net::MakeUpstreamRequest(fetch_url);
  const net::UpstreamRequest base = net::MakeUpstreamRequest(std::string(kUpstreamBase) + "/");
  Check(request.error.empty(), "a queued URL cannot be fetched");
  Check(request.host == base.host && request.port == base.port, "the upstream host changed");
  Check(request.host_header == base.host_header, "the Host header changed");
  for (const char c : request.target) {
    Check(c > 0x20 && c < 0x7F, "the request target holds a byte outside printable ASCII");
  }
  Check(!request.target.empty() && request.target.front() == '/', "the request target is not a path");

  const std::string bytes = net::RequestBytes(request);
  const std::string expected = "GET " + request.target + " HTTP/1.1\r\nHost: " + base.host_header +
                               "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
  Check(bytes == expected, "the request bytes are not the request line and the four headers");
}

}  // namespace lumetra::fuzz
