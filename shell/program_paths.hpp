#pragma once
// Where the program keeps its one file: log.txt beside its own executable.

#include <string>

namespace lumetra {

/// The folder of the running program's file followed by "/log.txt"
/// (LogFilePath). Falls back to "log.txt" in the working folder when the
/// program's own path cannot be read.
std::string LogFilePath();

/// LogFilePath for the executable at `executable` ("/proc/self/exe" or a link
/// to it is followed to the real file).
std::string LogFilePathFor(const std::string& executable);

}  // namespace lumetra
