/*
 * Checks RequestParser against a table of our own requests and against three third-party corpora.
 * Table and corpus inputs are parsed twice, once handed over whole and once a byte per call, and
 * both runs have to give the same status. A run is reduced to a RequestOutcome, whose status is
 * compared by its name so that a failure prints words. Corpus cases go through CheckCorpus, which
 * holds them to the verdict of their corpus, or to the opposite when KnownDifferences lists them.
 */
#include "net/request_parser.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/http_corpora.hpp"

namespace lumetra::net {
namespace {

using testing::CorpusCase;
using testing::CorpusVerdict;
using Status = RequestParser::Status;
using namespace std::string_literals;

// Holds copies of what the tests look at, because the parser is a local of the function that fills
// this and is gone when it returns.
struct RequestOutcome {
  Status status;
  size_t used;
  std::string method;
  std::string target;
};

// One Consume call gets all the bytes, so `used` is below bytes.size() when something follows a
// complete request.
RequestOutcome ParseAtOnce(std::string_view bytes) {
  RequestParser parser;
  const RequestParser::Result result = parser.Consume(bytes);
  return {result.status, result.used, parser.method(), parser.target()};
}

// The same input one byte per call: a request split anywhere by the network
// must read the same.
RequestOutcome ParseByteByByte(std::string_view bytes) {
  // Empty input never enters the loop and is reported as kNeedMore with nothing used.
  RequestParser parser;
  size_t used = 0;
  Status status = Status::kNeedMore;
  // Stops at the first answer other than kNeedMore, so bytes behind a complete request are not
  // offered and the count stays comparable with the whole read. With a five-byte body "hello"
  // followed by "GET", the last call is the one that brings the 'o'.
  for (size_t i = 0; i < bytes.size() && status == Status::kNeedMore; ++i) {
    const RequestParser::Result result = parser.Consume(bytes.substr(i, 1));
    status = result.status;
    // Each result counts the bytes of its own call, not a running total, hence the sum.
    used += result.used;
  }
  return {status, used, parser.method(), parser.target()};
}

// Comparing these words instead of the enum values makes a failed EXPECT_EQ readable. Whatever is
// neither kNeedMore nor kComplete reads as "bad", so a further status would compare equal to kBad
// here.
std::string Name(Status status) {
  switch (status) {
    case Status::kNeedMore:
      return "need more";
    case Status::kComplete:
      return "complete";
    default:
      return "bad";
  }
}

// `headers` has to bring the CRLF of each of its lines, since only the request line and the
// closing empty line get theirs here. With the default the result is a head without headers, "GET
// / HTTP/1.1\r\n\r\n" for instance.
std::string Head(std::string_view request_line, std::string_view headers = "") {
  return std::string(request_line) + "\r\n" + std::string(headers) + "\r\n";
}

// A GET whose head, with `headers` and a filler header, is exactly `size` bytes.
std::string HeadOfSize(size_t size) {
  const std::string start = "GET / HTTP/1.1\r\nX-Filler: ";
  const std::string end = "\r\n\r\n";
  // The fixed parts take 26 and 4 bytes, so a size of 100 gets 70 filler characters. `size` must
  // be at least 30, or the unsigned subtraction wraps round.
  return start + std::string(size - start.size() - end.size(), 'a') + end;
}

struct ParserCase {
  const char* name;
  std::string bytes;
  Status status;
  size_t used = std::string::npos;  ///< when complete; npos: all of `bytes`
};

// The expected status holds for both ways of feeding a case. Several rows stand in pairs on either
// side of a limit: 18446744073709551615 is 2^64 - 1 and still a length to wait for, while one more
// is refused. A chunk size of 17 hex digits is refused although its value is just 1, so it is the
// digits that count there.
TEST(RequestParserTest, ReadsOurOwnCases) {
  const std::string chunked = "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  // One chunk of three bytes, whose second extension holds a quoted semicolon, then the zero chunk
  // and a trailer line. The request ends with the empty line after the trailer, so the "left"
  // appended in the table must stay unused.
  const std::string chunks = "3;a=1;b=\"x;y\"\r\nabc\r\n0\r\nT: v\r\n\r\n";
  // Followed by "helloGET" in the table, this head takes five bytes as its body and leaves the
  // three of "GET"; followed by "hel" it still waits for two.
  const std::string post5 = "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
  // The NUL row needs the `s` suffix on its literal: a plain one would be measured up to the NUL
  // and the rest of the header line would be lost.
  const ParserCase cases[] = {
      {"plain poll", Head("GET /p?k# HTTP/1.1", "Host: 127.0.0.1\r\n"), Status::kComplete},
      {"bare LF line ends", "GET / HTTP/1.1\nHost: x\n\n", Status::kComplete},
      {"empty lines before the request line", "\r\n\n" + Head("GET / HTTP/1.0"), Status::kComplete},
      {"trailing spaces after the version", Head("GET / HTTP/1.1  "), Status::kComplete},
      {"other method is read too", Head("PUT /x HTTP/1.1", "Content-Length: 2\r\n") + "ab", Status::kComplete},
      {"no version (HTTP/0.9)", Head("GET /"), Status::kBad},
      {"version 2.0", Head("GET / HTTP/2.0"), Status::kBad},
      {"lower-case protocol name", Head("GET / http/1.1"), Status::kBad},
      {"space inside the target", Head("GET /a b HTTP/1.1"), Status::kBad},
      {"tab in the request line", Head("GET\t/ HTTP/1.1"), Status::kBad},
      {"binary junk is refused before any line end", "\x16\x03\x01\x02", Status::kBad},
      {"bare CR", "GET / HTTP/1.1\rX: y\r\n\r\n", Status::kBad},
      {"NUL in a header value", Head("GET / HTTP/1.1", "X: a\0b\r\n"s), Status::kBad},
      {"line without colon", Head("GET / HTTP/1.1", "Nothing\r\n"), Status::kBad},
      {"blank before the colon", Head("GET / HTTP/1.1", "X : y\r\n"), Status::kBad},
      {"folded continuation line", Head("GET / HTTP/1.1", "X: a\r\n b\r\n"), Status::kBad},
      {"blank opening a header line, refused at once", "GET / HTTP/1.1\r\nX: a\r\n\t", Status::kBad},
      {"odd characters in other headers are tolerated", Head("GET / HTTP/1.1", "X{\x01}: \x7f\x1b\r\n"),
       Status::kComplete},
      {"head of exactly 64 KiB", HeadOfSize(RequestParser::kMaxHeadBytes), Status::kComplete},
      {"head of 64 KiB and one byte", HeadOfSize(RequestParser::kMaxHeadBytes + 1), Status::kBad},
      {"body by Content-Length, bytes after it left", post5 + "helloGET", Status::kComplete, post5.size() + 5},
      {"body still coming", post5 + "hel", Status::kNeedMore},
      {"Content-Length zero", Head("POST / HTTP/1.1", "Content-Length: 0\r\n"), Status::kComplete},
      {"huge Content-Length waits for the body",
       Head("POST / HTTP/1.1", "Content-Length: 18446744073709551615\r\n") + std::string(1000, 'x'),
       Status::kNeedMore},
      {"Content-Length past 64 bits", Head("POST / HTTP/1.1", "Content-Length: 18446744073709551616\r\n"),
       Status::kBad},
      {"two equal Content-Lengths", Head("POST / HTTP/1.1", "Content-Length: 1\r\nContent-Length: 1\r\n"),
       Status::kBad},
      {"Content-Length with a sign", Head("POST / HTTP/1.1", "Content-Length: +1\r\n"), Status::kBad},
      {"chunked with extensions and trailer", chunked + chunks + "left", Status::kComplete,
       chunked.size() + chunks.size()},
      {"blank after the chunk size", chunked + "3 \r\nabc\r\n0\r\n\r\n", Status::kBad},
      {"blank before a chunk extension", chunked + "3 ;a\r\nabc\r\n0\r\n\r\n", Status::kComplete},
      {"chunked with bare LF", chunked + "3\nabc\n0\n\n", Status::kComplete},
      {"chunked body still coming", chunked + "10\r\n0123", Status::kNeedMore},
      {"chunk size of 17 hex digits", chunked + "00000000000000001\r\na\r\n0\r\n\r\n", Status::kBad},
      {"chunk data longer than its size", chunked + "2\r\nabc\r\n0\r\n\r\n", Status::kBad},
      {"folded trailer line", chunked + "0\r\nT: v\r\n w\r\n\r\n", Status::kBad},
      {"chunked not last", Head("POST / HTTP/1.1", "Transfer-Encoding: chunked, gzip\r\n"), Status::kBad},
      {"chunked after other codings", Head("POST / HTTP/1.1", "Transfer-Encoding: gzip\r\n"
                                                               "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n",
       Status::kComplete},
      {"Transfer-Encoding and Content-Length",
       Head("POST / HTTP/1.1", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n", Status::kBad},
  };
  for (const ParserCase& c : cases) {
    // No string can be npos long, so that value is free to mean "all of it", and rows that end
    // with their last byte need no length.
    const size_t used = c.used == std::string::npos ? c.bytes.size() : c.used;
    const RequestOutcome whole = ParseAtOnce(c.bytes);
    const RequestOutcome bytewise = ParseByteByByte(c.bytes);
    EXPECT_EQ(Name(whole.status), Name(c.status)) << c.name;
    EXPECT_EQ(Name(bytewise.status), Name(c.status)) << c.name << " (byte by byte)";
    // The table states a byte count for complete requests alone, so a refused or unfinished one is
    // judged by its status.
    if (c.status == Status::kComplete) {
      EXPECT_EQ(whole.used, used) << c.name;
      EXPECT_EQ(bytewise.used, used) << c.name << " (byte by byte)";
    }
  }
}

// C3 A9 is a character in UTF-8 while FF never occurs in it, so the target has to come through
// without any decoding or validation. The question mark and the hash stay in it as well: taking
// the target apart is not the parser's work.
TEST(RequestParserTest, KeepsTheTargetsBytesAboveAscii) {
  const RequestOutcome outcome = ParseAtOnce("POST /a\xC3\xA9?k=\xFF# HTTP/1.1\r\n\r\n");
  EXPECT_EQ(Name(outcome.status), Name(Status::kComplete));
  EXPECT_EQ(outcome.method, "POST");
  EXPECT_EQ(outcome.target, "/a\xC3\xA9?k=\xFF#");
}

// A parser that has completed its request keeps answering kComplete, takes no more bytes and
// leaves the target alone. The first check is an ASSERT because the second call proves nothing
// unless the first request was complete.
TEST(RequestParserTest, TakesNothingAfterTheRequest) {
  RequestParser parser;
  ASSERT_EQ(Name(parser.Consume(Head("GET / HTTP/1.1")).status), Name(Status::kComplete));
  const RequestParser::Result more = parser.Consume("GET /second HTTP/1.1\r\n\r\n");
  EXPECT_EQ(Name(more.status), Name(Status::kComplete));
  EXPECT_EQ(more.used, 0u);
  EXPECT_EQ(parser.target(), "/");
}

// ---- third-party corpora ----------------------------------------------------

// Where we knowingly read a case otherwise than its corpus, with the reason.
// Every entry must still differ: one that starts to agree is taken out.
const std::map<std::string, std::string>& KnownDifferences() {
  // The reasons that several entries share are spelled once. Being function statics, they and the
  // map are built on the first call and stay valid behind the returned reference.
  static const std::string bare_lf = "a bare LF ends a line, as RFC 9112 lets a recipient choose";
  static const std::string any_method = "every token is a method; those other than GET, HEAD and POST get the empty 200";
  static const std::string only_http = "only HTTP/0.x and HTTP/1.x request lines are read";
  static const std::string tolerant = "headers other than the framing ones are not read, so odd characters in them "
                                      "are tolerated (NUL, CR and LF excepted)";
  static const std::string no_fold = "a folded header line is refused, as RFC 9112 lets a server choose";
  static const std::string blank_in_name = "a blank between header name and colon is refused (RFC 9112 section 5.1)";
  static const std::string no_simple_request = "a request line needs method, target and version; HTTP/0.9 simple "
                                               "requests would expect a reply without status line";
  // The key must equal the name the corpus loader gives the case, letter for letter. A case
  // renamed in its corpus is no longer found here and is held to the corpus verdict again.
  static const std::map<std::string, std::string> differences = {
      // llhttp, strict request mode
      {"invalid: Headers separated by LF", bare_lf},
      {"invalid: Empty headers separated by LF", bare_lf},
      {"invalid: Missing CR between headers", bare_lf},
      {"invalid: Only LFs present", bare_lf},
      {"invalid: HTTP protocol and ANNOUNCE method", any_method},
      {"invalid: Invalid method", any_method},
      {"method: PRI request HTTP2", any_method},
      {"method: SOURCE request with ICE", only_http},
      {"method: OPTIONS request with RTSP", only_http},
      {"method: ANNOUNCE request with RTSP", only_http},
      {"invalid: Invalid HTTP version",
       "the version is judged when its line ends, and these bytes never end it: we wait for more"},
      {"invalid: Invalid header token #1", tolerant},
      {"lenient-header-value-relaxed: Control char in header value (strict)", tolerant},
      {"lenient-headers: Header value", tolerant},
      {"sample: No HTTP version", no_simple_request},
      {"uri: Disallow UTF-8 in URI path in strict mode", "bytes above 0x7F in the target are taken as they came"},
      // picohttpparser
      {"test_request: parse multiline", no_fold},
      {"test_request: CTL in header name", tolerant},
      {"test_request: CTL in header value", tolerant},
      {"test_request: invalid char in header value", tolerant},
      {"test_request: disallow {", tolerant},
      // http-desync-guardian
      {"acceptable: No TE/CL headers, some others are non-compliant", blank_in_name},
      {"acceptable: TE and some others are non-compliant", blank_in_name},
      {"acceptable: CL and some others are non-compliant", blank_in_name},
      {"acceptable: Empty version, which means HTTP/0.9", no_simple_request},
      {"rfc-compliant: Empty URI", "a request line without a target cannot be read"},
      {"uri-specific-test-cases: [space] in URI", "a space inside the target makes four words of the request line"},
  };
  return differences;
}

// kAccept is the loosest verdict: it does not say whether the request is finished, so kComplete
// and kNeedMore both meet it. kIncomplete, in contrast, asks for kNeedMore and nothing else.
bool Meets(CorpusVerdict verdict, Status status) {
  switch (verdict) {
    case CorpusVerdict::kComplete:
      return status == Status::kComplete;
    case CorpusVerdict::kIncomplete:
      return status == Status::kNeedMore;
    case CorpusVerdict::kAccept:
      return status != Status::kBad;
    case CorpusVerdict::kReject:
      return status == Status::kBad;
  }
  // The switch has no default, so a compiler can warn about an enumerator it leaves out; a value
  // outside the cases meets no status.
  return false;
}

// Uses the same words as the status names where the two mean the same, so that both halves of a
// failure message can be compared. "accept" has no counterpart because it covers two statuses.
std::string Name(CorpusVerdict verdict) {
  switch (verdict) {
    case CorpusVerdict::kComplete:
      return "complete";
    case CorpusVerdict::kIncomplete:
      return "need more";
    case CorpusVerdict::kAccept:
      return "accept";
    default:
      return "reject";
  }
}

// `at_least` guards against a loader that finds next to nothing: with an empty vector the loop
// would check nothing and the test would pass.
void CheckCorpus(const std::vector<CorpusCase>& cases, size_t at_least) {
  ASSERT_GE(cases.size(), at_least) << "the corpus reader found too few cases";
  for (const CorpusCase& c : cases) {
    const RequestOutcome whole = ParseAtOnce(c.bytes);
    const RequestOutcome bytewise = ParseByteByByte(c.bytes);
    // Once both ways of feeding agree, it is enough to hold the whole read against the corpus.
    // This check applies to the known differences too.
    EXPECT_EQ(Name(bytewise.status), Name(whole.status)) << c.name << ": byte by byte reads otherwise";
    const auto known = KnownDifferences().find(c.name);
    if (known == KnownDifferences().end()) {
      EXPECT_TRUE(Meets(c.verdict, whole.status))
          << c.name << ": corpus says " << Name(c.verdict) << ", we say " << Name(whole.status);
    } else {
      // Suppose the corpus rejects a bare LF and we answer kComplete: Meets(kReject, kComplete) is
      // false, as a listed case requires. Should the parser start to answer kBad, this fails and
      // asks for the entry to go.
      EXPECT_FALSE(Meets(c.verdict, whole.status)) << c.name << ": now agrees with its corpus, "
                                                   << "remove it from the known differences";
    }
  }
}

TEST(RequestParserTest, ReadsLlhttpRequestCases) {
  LUMETRA_REQUIRE_CORPORA();
  // The number is a lower bound, not the exact count, so a corpus that gains cases keeps passing;
  // the two tests below do likewise.
  CheckCorpus(testing::LoadLlhttpCases(testing::CorporaDir() / "llhttp/test/request", "request"), 120);
}

TEST(RequestParserTest, ReadsPicohttpparserRequestCases) {
  LUMETRA_REQUIRE_CORPORA();
  CheckCorpus(testing::LoadPicoCases(testing::CorporaDir() / "picohttpparser/test.c", "test_request"), 30);
}

TEST(RequestParserTest, ReadsDesyncGuardianCases) {
  LUMETRA_REQUIRE_CORPORA();
  CheckCorpus(testing::LoadDesyncGuardianCases(testing::CorporaDir() / "http-desync-guardian/tests"), 95);
}

}  // namespace
}  // namespace lumetra::net
