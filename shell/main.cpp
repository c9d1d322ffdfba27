// Program entry: the fixed values, the platform choice, then Form1's run.

#include <QApplication>

#include "shell/ending_signals.hpp"
#include "shell/message_box.hpp"
#include "shell/open_files_limit.hpp"
#include "shell/program.hpp"
#include "shell/program_paths.hpp"
#include "shell/runtime_folder.hpp"

namespace {

// Fixed in the program: nothing is read from a file, the environment or the
// command line.
constexpr const char* kListenAddress = "127.0.0.1";
constexpr uint16_t kListenPort = 800;
constexpr const char* kUpstreamBase = LUMETRA_UPSTREAM_BASE;

}  // namespace

int main(int argc, char* argv[]) {
  lumetra::BlockEndingSignals();  // first: every thread started later inherits it
  lumetra::RaiseOpenFilesLimit();
  lumetra::UseOffscreenPlatformWithoutDesktop();
  lumetra::ProvideRuntimeFolder();
  QApplication app(argc, argv);

  lumetra::ShellConfig config;
  config.relay.address = kListenAddress;
  config.relay.port = kListenPort;
  config.relay.upstream_base = kUpstreamBase;
  config.log_path = lumetra::LogFilePath();
  return lumetra::RunProgram(config);
}
