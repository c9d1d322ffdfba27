#pragma once
// Readers for the third-party HTTP test material under ConfiguredCorporaDir():
// each turns one corpus's format into raw bytes and the verdict the corpus
// expects. Nothing is copied into our tree; tests read the files in place.
// The request cases are judged here; the reply tests judge theirs on top of
// the format readers below.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/build_paths.hpp"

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

/// True under a CI run (CI=true), where the corpora must be there.
bool UnderCi();

/// In a test body: ends the test when the corpora folder is missing, as
/// skipped, or as failed under CI.
#define LUMETRA_REQUIRE_CORPORA()                                                       \
  do {                                                                                  \
    if (::lumetra::testing::CorporaDir().empty()) {                                     \
      if (::lumetra::testing::UnderCi())                                                \
        FAIL() << "no corpora at " << ::lumetra::testing::ConfiguredCorporaDir();       \
      GTEST_SKIP() << "no corpora at " << ::lumetra::testing::ConfiguredCorporaDir();   \
    }                                                                                   \
  } while (false)

/// llhttp's test/<folder>/*.md cases whose meta type is exactly `type`
/// ("request" or "response"); cases built from ${...} expressions are left out.
std::vector<CorpusCase> LoadLlhttpCases(const std::filesystem::path& folder, std::string_view type);

/// picohttpparser's PARSE(...) calls in the test.c function named `function`
/// ("test_request" or "test_response").
std::vector<CorpusCase> LoadPicoCases(const std::filesystem::path& test_c, std::string_view function);

/// http-desync-guardian's tests/*.yaml records as raw requests: Compliant and
/// Acceptable must be accepted, Severe rejected; Ambiguous ones are left out.
std::vector<CorpusCase> LoadDesyncGuardianCases(const std::filesystem::path& folder);

// ---- the formats, for readers that judge cases their own way ----------------

/// The bytes of `file`; empty when it cannot be read.
std::string ReadCorpusFile(const std::filesystem::path& file);

/// One case of llhttp's markdown tests: a ```http block and the ```log block
/// after it, under a heading and its meta line.
struct LlhttpCase {
  std::filesystem::path file;
  std::string heading;
  std::string type;        ///< the meta line's "type"; empty when there is none
  bool skip_body = false;  ///< "skipBody": llhttp's harness ignores a body the bytes announce
  std::string bytes;       ///< the http block with llhttp's escape rules applied
  std::string log;         ///< the expected callback trace, one event a line
};

/// The cases of llhttp's `folder`/*.md, files in name order; cases built
/// from ${...} expressions are left out.
std::vector<LlhttpCase> ReadLlhttpCases(const std::filesystem::path& folder);

/// One PARSE(raw, last_len, expected, comment) call in picohttpparser's test.c.
struct PicoParseCall {
  std::string bytes;
  int expected = 0;     ///< 0 complete and valid, -1 error, -2 incomplete
  std::string comment;
  std::string checks;   ///< the source from the call up to the next one: its ok(...) checks
};

/// The PARSE calls in the test.c function named `function`.
std::vector<PicoParseCall> ReadPicoParseCalls(const std::filesystem::path& test_c, std::string_view function);

/// The adjacent C string literals at `source[pos]` joined and decoded as the
/// compiler would, blanks and comments around them skipped; `pos` ends after
/// them. nullopt when no literal is there.
std::optional<std::string> ReadCStringLiterals(std::string_view source, std::size_t& pos);

/// The arguments, as source text, of the C call whose "(" ends just before
/// `source[pos]`.
std::vector<std::string> CallArguments(std::string_view source, std::size_t pos);

/// A call argument made of string literals, decoded; nullopt when it is none.
std::optional<std::string> LiteralArgument(std::string_view argument);

/// A call argument that is a number; "sizeof(...) - 1" counts as 1, a
/// positive length.
long IntArgument(std::string_view argument);

}  // namespace lumetra::testing
