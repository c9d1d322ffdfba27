#pragma once
// The reply cases of the third-party HTTP corpora, read from their own files
// under ConfiguredCorporaDir(), with what each corpus expects of them. The
// formats are read by support/http_corpora; what a corpus says of a reply
// (status, body, keep-alive, the close) is judged here.

#include <optional>
#include <string>
#include <vector>

namespace lumetra::testing {

struct CorpusReply {
  std::string name;  ///< "<corpus> <file or function>: <case>"
  std::string raw;   ///< the bytes as the upstream would send them
  enum class Verdict {
    kValid,       ///< read without error; status and body as below
    kInvalid,     ///< the corpus rejects the reply
    kIncomplete,  ///< neither: the bytes end before the corpus can decide
  } verdict = Verdict::kValid;
  int status = -1;                  ///< kValid: the first status other than 100; -1 when not judged
  std::string body;                 ///< kValid: the body of that reply
  std::optional<bool> keep_alive;   ///< when the corpus says
  bool complete_without_close = false;  ///< kValid: the corpus ends the reply before any close
  bool chunked = false;             ///< the judged reply was chunked
  bool head_only = false;           ///< only the head is judged: nothing follows it
};

/// The strict "response" cases of llhttp's test/response/*.md.
std::vector<CorpusReply> ReadLlhttpReplies(const std::string& corpora_dir);
/// The PARSE cases of picohttpparser's test_response(): judged on the head only.
std::vector<CorpusReply> ReadPicoHeadReplies(const std::string& corpora_dir);
/// picohttpparser's chunked decoder cases, each behind a chunked 200 head.
std::vector<CorpusReply> ReadPicoChunkedReplies(const std::string& corpora_dir);
/// The responses[] table of http-parser's test.c.
std::vector<CorpusReply> ReadHttpParserReplies(const std::string& corpora_dir);

}  // namespace lumetra::testing
