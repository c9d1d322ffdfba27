/*
 * Returns paths fixed at compile time, each from a macro that the build must define for this file.
 */
#include "support/build_paths.hpp"

namespace lumetra::testing {

const char* ConfiguredCorporaDir() { return LUMETRA_CORPORA_DIR; }
const char* SourceDir() { return LUMETRA_SOURCE_DIR; }
const char* BuildDir() { return LUMETRA_BUILD_DIR; }
const char* RelayExecutable() { return LUMETRA_EXECUTABLE; }
const char* SampleServerExecutable() { return LUMETRA_SAMPLE_SERVER; }

}  // namespace lumetra::testing
