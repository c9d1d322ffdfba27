#include "shell/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shell_common/texts.hpp"

namespace lumetra {

std::optional<std::string> CreateLogFileIfMissing(const std::string& path) {
  // O_EXCL makes "create unless it exists" one step: no window in which a
  // file appearing meanwhile could be truncated. Made for its owner only:
  // whoever may open it may also lock it, and its entries name the upstream.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const int error = errno;
  switch (error) {
    case EEXIST:
      return std::nullopt;
    case EACCES:
    case EPERM:
    case EROFS:
      return texts::kFileAccessDenied;
    default:
      return std::generic_category().message(error);
  }
}

}  // namespace lumetra
