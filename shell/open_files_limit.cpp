#include "shell/open_files_limit.hpp"

#include <sys/resource.h>

namespace lumetra {

void RaiseOpenFilesLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);  // the server polls with epoll: no FD_SETSIZE to mind
}

}  // namespace lumetra
