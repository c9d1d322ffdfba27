// Program entry: the fixed values, the platform choice, then Form1's run.

#include <QApplication>

#include "shell/ending_signals.hpp"
#include "shell/message_box.hpp"
#include "shell/open_files_limit.hpp"
#include "shell/program.hpp"
#include "shell/program_paths.hpp"
#include "shell/runtime_folder.hpp"
#include "shell/window_system.hpp"
#include "shell_common/program_values.hpp"

int main(int argc, char* argv[]) {
  lumetra::BlockEndingSignals();  // first: every thread started later inherits it
  lumetra::IgnoreFailedWriteSignals();
  lumetra::RaiseOpenFilesLimit();
  lumetra::ProvideRuntimeFolder();
  lumetra::WindowSystemOpening window_system;
  QApplication app(argc, argv);
  window_system.Finish();

  lumetra::ShellConfig config;
  config.relay.address = lumetra::kListenAddress;
  config.relay.port = lumetra::kListenPort;
  config.relay.upstream_base = lumetra::kUpstreamBase;
  config.log_path = lumetra::LogFilePath();
  return lumetra::RunProgram(config);
}
