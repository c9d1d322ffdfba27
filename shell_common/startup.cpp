#include "shell_common/startup.hpp"

#include "net/http_server.hpp"
#include "shell_common/texts.hpp"

namespace lumetra {

StartupOutcome RunStartup(StartupSteps& steps) {
  try {
    steps.StartRelay();
  } catch (const net::BindError&) {
    // The same text whatever the cause: port in use, address missing, no access.
    steps.ShowErrorBox(texts::kBindErrorText);
    return StartupOutcome::kServerNotBound;
  }
  steps.ShowServerStatus();
  if (const auto failure = steps.CreateLogFileIfMissing()) {
    // Start-up stops here: the window stays in view and the server stays on.
    steps.ShowErrorBox(*failure);
    steps.ShowWindowNormal();
    return StartupOutcome::kWindowShown;
  }
  steps.HideToTray();
  return StartupOutcome::kInTray;
}

}  // namespace lumetra
