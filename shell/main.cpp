// Program entry: the fixed values, the relay serving, the platform choice,
// then Form1's run.

#include <QApplication>

#include <clocale>

#include "net/http_server.hpp"
#include "shell/ending_signals.hpp"
#include "shell/log_and_fresh_copy.hpp"
#include "shell/message_box.hpp"
#include "shell/open_files_limit.hpp"
#include "shell/program.hpp"
#include "shell/program_paths.hpp"
#include "shell/restart.hpp"
#include "shell/runtime_folder.hpp"
#include "shell/window_system.hpp"
#include "shell_common/program_relay.hpp"
#include "shell_common/program_values.hpp"

int main(int argc, char* argv[]) {
  lumetra::BlockEndingSignals();  // first: every thread started later inherits it
  lumetra::IgnoreFailedWriteSignals();
  // The user's locale, for the dates and the character set of log.txt: a
  // download can fail before Qt would set it, and setting it while the
  // relay's threads run would race them.
  std::setlocale(LC_ALL, "");
  lumetra::RaiseOpenFilesLimit();
  lumetra::ProvideRuntimeFolder();
  lumetra::WindowSystemOpening window_system;
  lumetra::KeepStartingEnvironment();  // after the last change made while single-threaded

  lumetra::ShellConfig config;
  config.relay.address = lumetra::kListenAddress;
  config.relay.port = lumetra::kListenPort;
  config.relay.upstream_base = lumetra::kUpstreamBase;
  config.log_path = lumetra::LogFilePath();
  // The relay serves before the window system is touched: a display can keep
  // Qt waiting without end. When the port cannot be had now, start-up tries
  // once more and says so in its box, as it would have done anyway.
  lumetra::LogAndFreshCopy files(config.log_path);
  lumetra::ProgramRelay relay(config.relay, files);
  try {
    relay.Start();
  } catch (const lumetra::net::BindError&) {
  }

  window_system.Open();
  QApplication app(argc, argv);
  window_system.Finish();
  return lumetra::RunProgram(config, relay);
}
