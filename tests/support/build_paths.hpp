#pragma once
// Where this build keeps what the tests start and read. Only build_paths.cpp
// is compiled with these paths, so every other test object is the same in
// any checkout and a compiler cache can share it between them.

namespace lumetra::testing {

/// The HTTP test corpora as configured (the folder may be missing).
const char* ConfiguredCorporaDir();
/// The checkout's root, and the Linux build folder.
const char* SourceDir();
const char* BuildDir();
/// The programs this build made: the relay and the sample data server.
const char* RelayExecutable();
const char* SampleServerExecutable();

}  // namespace lumetra::testing
