#pragma once
// Readers for the third-party HTTP test material under LUMETRA_CORPORA_DIR:
// each turns one corpus's format into raw bytes and the verdict the corpus
// expects. Nothing is copied into our tree; tests read the files in place.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::testing {

/// What a corpus expects of a parser given a case's bytes.
enum class CorpusVerdict {
  kComplete,    ///< a whole first message is there and valid
  kIncomplete,  ///< valid so far, more bytes are needed
  kAccept,      ///< the head must be accepted (complete or waiting for a body)
  kReject,      ///< the message must be refused
};

struct CorpusCase {
  std::string name;  ///< "<file>: <heading>", unique within one load
  std::string bytes;
  CorpusVerdict verdict;
};

/// The corpora folder, or an empty path when it is absent.
std::filesystem::path CorporaDir();

/// llhttp's test/<folder>/*.md cases whose meta type is exactly `type`
/// ("request" or "response"); cases built from ${...} expressions are left out.
std::vector<CorpusCase> LoadLlhttpCases(const std::filesystem::path& folder, std::string_view type);

/// picohttpparser's PARSE(...) calls in the test.c function named `function`
/// ("test_request" or "test_response").
std::vector<CorpusCase> LoadPicoCases(const std::filesystem::path& test_c, std::string_view function);

/// http-desync-guardian's tests/*.yaml records as raw requests: Compliant and
/// Acceptable must be accepted, Severe rejected; Ambiguous ones are left out.
std::vector<CorpusCase> LoadDesyncGuardianCases(const std::filesystem::path& folder);

}  // namespace lumetra::testing
