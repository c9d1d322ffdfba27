#pragma once
// Start-up's log file step: log.txt is created empty when it is missing, and
// an existing one is left exactly as it is.

#include <optional>
#include <string>

namespace lumetra {

/// Creates an empty file at `path` unless something already exists there.
/// Returns the platform's message when it cannot: "File access denied" when
/// write access is missing, the system's description of the error otherwise.
std::optional<std::string> CreateLogFileIfMissing(const std::string& path);

}  // namespace lumetra
