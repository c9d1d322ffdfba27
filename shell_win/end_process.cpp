#include "shell_win/end_process.hpp"

#include <cstdio>

namespace lumetra::win {

void EndProcessNow(UINT code) {
  std::fflush(nullptr);
  // On itself TerminateProcess does not return; ExitProcess only in case it
  // ever should.
  TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);
}

}  // namespace lumetra::win
