#pragma once
// A real third-party upstream for end-to-end tests: nginx from Debian, started
// in the foreground with a configuration of our own in a temporary folder.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "support/process.hpp"

namespace lumetra::testing {

class NginxUpstream {
 public:
  /// Starts nginx on 127.0.0.1:`port` and waits until it answers. Locations:
  ///   /echo   answers 200 "echo:" followed by the query string (text/plain);
  ///   /files/ serves the files written with WriteFile.
  /// Throws std::runtime_error when nginx is missing or does not come up.
  explicit NginxUpstream(uint16_t port);
  ~NginxUpstream();

  void WriteFile(const std::string& name, const std::string& content) const;
  /// Lines of nginx's access log: "<connection number> <request line> <status>" each.
  std::string AccessLog() const;

 private:
  TempFolder folder_{"nginx"};
  std::unique_ptr<ChildProcess> nginx_;
};

}  // namespace lumetra::testing
