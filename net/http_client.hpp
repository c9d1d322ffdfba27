#pragma once
// The upstream client: one GET at a time over one kept connection, blocking
// for its caller. Used by the holder of DownloadLock only.

#include <chrono>
#include <memory>
#include <string>

#include "net/client_errors.hpp"

namespace lumetra::net {

struct ClientTimeouts {
  std::chrono::milliseconds connect{10'000};  ///< to open a connection
  std::chrono::milliseconds idle{30'000};     ///< without a byte while awaiting or reading a reply
};

class HttpClient {
 public:
  explicit HttpClient(ClientTimeouts timeouts = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// GETs `url` (UTF-8, "http://host[:port]/path?query") and returns the body
  /// decoded to UTF-8 by the reply's charset. Throws EIdConnClosedGracefully
  /// or EIdException. Not thread-safe: one caller at a time.
  std::string Get(const std::string& url);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra::net
