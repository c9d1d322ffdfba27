#pragma once
// How the Windows program ends once it has run: at once, as the Linux
// program's std::_Exit does.

#include <windows.h>

namespace lumetra::win {

/// Flushes the C streams, then ends the process with `code` through
/// TerminateProcess on itself, which stops every thread where it stands and
/// runs no library's detach code. ExitProcess would stop the other threads
/// first and then run that code, which hangs when a download worker was
/// stopped holding a lock it needs (the C runtime's, say). Never returns.
[[noreturn]] void EndProcessNow(UINT code);

}  // namespace lumetra::win
