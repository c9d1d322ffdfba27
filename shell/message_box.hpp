#pragma once
// Boxes for the user: error boxes at start-up and the restart's message. On a
// machine without a desktop the same text goes to stderr instead.

#include <string>

namespace lumetra {

/// True when boxes cannot be seen: Qt runs on its offscreen or minimal platform.
bool BoxesGoToStderr();

/// An error box titled `title` with `text` and an OK button, or the line
/// "<title>: <text>" on stderr. Returns when dismissed. UI thread only.
void ShowErrorBox(const std::string& title, const std::string& text);

/// A message box with `text` and a single OK button, centred on the screen,
/// or the line "<title>: <text>" on stderr. Returns when dismissed. UI thread only.
void ShowMessageBox(const std::string& title, const std::string& text);

}  // namespace lumetra
