/*
 * Prints one line on stderr and flushes it at once, so it is out before the caller goes on.
 */
#include "shell_common/log_entry_outcome.hpp"

#include <cstdio>

#include "shell_common/texts.hpp"

namespace lumetra {

void SayLogEntryLost(const std::string& log_path, const std::string& reason) {
  std::fprintf(stderr, "%s: an error log entry could not be written to %s: %s\n", texts::kWindowCaption,
               log_path.c_str(), reason.c_str());
  std::fflush(stderr);
}

}  // namespace lumetra
