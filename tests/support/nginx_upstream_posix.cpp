/*
 * Writes a configuration into the temporary folder, starts nginx on it and lets the constructor
 * return only once the port accepts connections. That folder is the shared state: WriteFile puts
 * files where the server looks for them and AccessLog reads what it logged, with no exchange with
 * the process. The folder is declared before the process, so on destruction the process goes
 * first.
 */
#include "support/nginx_upstream.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lumetra::testing {

namespace {
constexpr const char* kNginx = "/usr/sbin/nginx";

// Without a daemon or a master process the spawned process is the server itself, so signals and
// the exit code concern the right one. The temp paths keep nginx out of its built-in folders,
// which an ordinary user may not be able to write. A request for /echo?a=1 is answered with
// "echo:a=1".
std::string Config(const std::filesystem::path& prefix, uint16_t port) {
  const std::string p = prefix.string();
  return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + p + "/nginx.pid;\n"
         "error_log " + p + "/error.log;\nevents { worker_connections 1024; }\n"
         "http {\n"
         "  log_format line '$connection $request $status';\n"
         "  access_log " + p + "/access.log line;\n"
         "  client_body_temp_path " + p + "/tmp; proxy_temp_path " + p + "/tmp;\n"
         "  fastcgi_temp_path " + p + "/tmp; uwsgi_temp_path " + p + "/tmp; scgi_temp_path " + p + "/tmp;\n"
         "  server {\n"
         "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
         "    location /echo { default_type text/plain; return 200 \"echo:$args\"; }\n"
         "    location /files/ { alias " + p + "/files/; default_type text/plain; }\n"
         "  }\n"
         "}\n";
}
}  // namespace

NginxUpstream::NginxUpstream(uint16_t port) {
  if (!std::filesystem::exists(kNginx)) throw std::runtime_error("nginx is not installed");
  std::filesystem::create_directories(folder_.Path() / "files");
  std::filesystem::create_directories(folder_.Path() / "tmp");
  const auto conf = folder_.Path() / "nginx.conf";
  // The unnamed stream is closed at the end of the statement, so the file is complete before nginx
  // reads it.
  std::ofstream(conf) << Config(folder_.Path(), port);
  ProcessOptions options;
  options.executable = kNginx;
  options.arguments = {"-p", folder_.Path().string(), "-c", conf.string()};
  options.stderr_path = (folder_.Path() / "stderr.log").string();
  nginx_ = std::make_unique<ChildProcess>(options);
  // Passing the process ends the wait early when nginx exits, for instance over a port already
  // taken.
  if (!WaitForPort("127.0.0.1", port, std::chrono::seconds(10), nginx_.get())) {
    throw std::runtime_error("nginx did not come up: " + ReadFileText(folder_.Path() / "stderr.log") +
                             ReadFileText(folder_.Path() / "error.log"));
  }
}

NginxUpstream::~NginxUpstream() {
  // SIGQUIT lets nginx finish open requests; if it still runs after the wait, destroying the
  // member kills it.
  nginx_->Signal(SIGQUIT);
  nginx_->WaitForExit(std::chrono::seconds(5));
}

void NginxUpstream::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream(folder_.Path() / "files" / name, std::ios::binary) << content;
}

std::string NginxUpstream::AccessLog() const { return ReadFileText(folder_.Path() / "access.log"); }

}  // namespace lumetra::testing
