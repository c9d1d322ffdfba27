#pragma once
// Qt keeps its runtime files in the folder XDG_RUNTIME_DIR names. A desktop
// session sets it; without one (root on a console, ssh, a service) Qt warns on
// stderr at every start that it is missing and falls back to
// <temp>/runtime-<user>. The program makes that same folder itself and names
// it, so Qt finds what it wants and stderr carries only the program's own
// messages.

#include <string>

namespace lumetra {

/// `temp_folder`/runtime-`user`, created with mode 0700 when missing and set
/// to 0700 when it is ours with a wider mode. Empty when it cannot be ours: a
/// link or no folder there, another owner, or it cannot be created.
std::string PrivateRuntimeFolder(const std::string& temp_folder, const std::string& user);

/// When XDG_RUNTIME_DIR is unset or empty, sets it to PrivateRuntimeFolder for
/// the effective user under TMPDIR (else /tmp), as Qt would. When that folder
/// cannot be ours, leaves the variable unset, for Qt to say why. Call before
/// the QApplication exists, before any thread.
void ProvideRuntimeFolder();

}  // namespace lumetra
