/*
 * Checks ResponseParser against hand-written replies, broken framing and the cases of three
 * corpora. Parse feeds a reply in pieces, closes the parser if it still wants more and copies the
 * result into a ResponseOutcome. The main tables and the corpora are read whole and again byte by
 * byte, since the network may split a reply anywhere. For corpus replies Disagreement puts the
 * difference into words, and CheckCorpus asks for an empty answer, or for a non-empty one when
 * kKnownDifferences lists the reply. ContentTypeCharset is a function of its own and is tested
 * without a parser.
 */
#include "net/response_parser.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "response_corpora.hpp"
#include "support/http_corpora.hpp"

namespace lumetra::net {
namespace {

using Result = ResponseParser::Result;

// What the parser made of a reply fed in pieces of `step` bytes, then closed
// when it still needed more.
struct ResponseOutcome {
  Result fed = Result::kNeedMore;  // the answer once every byte was in
  // The same as `fed` unless that was kNeedMore, in which case it is what Close() answered.
  Result final = Result::kNeedMore;
  bool head_complete = false;
  // The sum over the Feed calls; it stays below the size of the input when the reply ended before
  // it.
  std::size_t consumed = 0;
  int status = -1;
  std::string status_line;
  std::string body;
  bool keep_alive = false;
  std::string error;
};

// substr clips its count to what is left, so the default step feeds everything in one piece and a
// step of 1 feeds single bytes.
ResponseOutcome Parse(std::string_view raw, std::size_t step = SIZE_MAX) {
  ResponseParser parser;
  ResponseOutcome outcome;
  // Moves on by what Feed took, not by `step`, so bytes that were left are offered again. The loop
  // relies on Feed taking at least one byte whenever it answers kNeedMore; otherwise it would not
  // end. An empty reply skips the loop and goes straight to Close().
  for (std::size_t at = 0; at < raw.size() && outcome.fed == Result::kNeedMore;) {
    std::size_t used = 0;
    outcome.fed = parser.Feed(raw.substr(at, step), used);
    outcome.consumed += used;
    at += used;
  }
  // Asked before Close(), so that it tells what the bytes alone completed.
  outcome.head_complete = parser.HeadComplete();
  outcome.final = outcome.fed == Result::kNeedMore ? parser.Close() : outcome.fed;
  outcome.status = parser.head().status_code;
  outcome.status_line = parser.head().status_line;
  outcome.body = parser.body();
  // Asked after Close(), because a reply that the close has ended leaves no connection to keep:
  // the "until close" row finishes with kDone and still expects false.
  outcome.keep_alive = parser.KeepAlive();
  outcome.error = parser.error();
  return outcome;
}

// Where `fed` is kNeedMore, `final` tells the two meanings of a close apart: kDone when it is a
// proper end of the reply, kClosedEarly when it cut the reply short. `body` then holds what had
// come so far.
struct ReplyReadCase {
  const char* name;
  std::string raw;
  Result fed;  // before any close
  Result final;
  int status;
  std::string body;
  bool keep_alive;
};

TEST(ResponseParserTest, ReadsRepliesWholeAndBytewise) {
  const std::string k200 = "HTTP/1.1 200 OK\r\n";
  const std::string kChunked = k200 + "Transfer-Encoding: chunked\r\n\r\n";
  // A close in the header block makes a 200 kClosedEarly, but leaves a 404 kDone: the failure is
  // known without the rest. An interim 100 is forgotten once its headers are complete, so a close
  // right after it gives status -1, while a close inside its headers still shows 100. With
  // "Content-Length: 5" and "hell" one byte is missing, so the reply is cut. Where no length is
  // given, the same close would be its end.
  const ReplyReadCase cases[] = {
      {"content-length", k200 + "Content-Length: 5\r\n\r\nhello", Result::kDone, Result::kDone, 200, "hello", true},
      {"content-length repeated alike", k200 + "Content-Length: 2, 2\r\ncontent-length: 2\r\n\r\nok",
       Result::kDone, Result::kDone, 200, "ok", true},
      {"content-length cut short by the close", k200 + "Content-Length: 100\r\n\r\n" + std::string(60, 'x'),
       Result::kNeedMore, Result::kClosedEarly, 200, std::string(60, 'x'), false},
      {"until close", k200 + "Content-Type: text/plain\r\n\r\nall of it", Result::kNeedMore, Result::kDone,
       200, "all of it", false},
      {"chunked with extensions and trailers",
       kChunked + "5;name=\"a;b\"\r\nhello\r\n6 ; x\r\n world\r\n0\r\nExpires: never\r\n\r\n", Result::kDone,
       Result::kDone, 200, "hello world", true},
      {"chunked wins over content-length", k200 + "Content-Length: 3\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n", Result::kDone, Result::kDone, 200, "ok", true},
      {"chunked not last is read until close", k200 + "Transfer-Encoding: chunked, gzip\r\n\r\n2\r\nok",
       Result::kNeedMore, Result::kDone, 200, "2\r\nok", false},
      {"close after the last chunk", kChunked + "2\r\nok\r\n0\r\n", Result::kNeedMore, Result::kDone, 200, "ok",
       false},
      {"close inside a chunk", kChunked + "5\r\nhel", Result::kNeedMore, Result::kClosedEarly, 200, "hel", false},
      {"close between chunks", kChunked + "2\r\nok\r\n", Result::kNeedMore, Result::kClosedEarly, 200, "ok",
       false},
      {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n\r\n" + k200 + "Content-Length: 2\r\n\r\nok", Result::kDone,
       Result::kDone, 200, "ok", true},
      {"close after 100", "HTTP/1.1 100 Continue\r\n\r\n", Result::kNeedMore, Result::kClosedEarly, -1, "", false},
      {"close inside 100 headers", "HTTP/1.1 100 Continue\r\nA: b\r\n", Result::kNeedMore, Result::kClosedEarly,
       100, "", false},
      {"close before anything", "", Result::kNeedMore, Result::kClosedEarly, -1, "", false},
      {"close inside the status line", "HTTP/1.1 200 O", Result::kNeedMore, Result::kClosedEarly, -1, "", false},
      {"close inside the header block", k200 + "Content-Length: 5\r\nX-A", Result::kNeedMore,
       Result::kClosedEarly, 200, "", false},
      {"close after a whole header line", k200 + "Content-Length: 5\r\n", Result::kNeedMore,
       Result::kClosedEarly, 200, "", false},
      {"close with the body's last byte missing", k200 + "Content-Length: 5\r\n\r\nhell", Result::kNeedMore,
       Result::kClosedEarly, 200, "hell", false},
      {"close before the body", k200 + "Content-Length: 5\r\n\r\n", Result::kNeedMore, Result::kClosedEarly,
       200, "", false},
      {"a failure's head cut by the close stands", "HTTP/1.1 404 Not Found\r\nContent-Le", Result::kNeedMore,
       Result::kDone, 404, "", false},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", Result::kDone,
       Result::kDone, 204, "", true},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", Result::kDone,
       Result::kDone, 304, "", true},
      {"101 has no body", "HTTP/1.1 101 Switching\r\nContent-Length: 4\r\n\r\nbody", Result::kDone,
       Result::kDone, 101, "", true},
      {"failure status keeps its body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", Result::kDone,
       Result::kDone, 404, "gone", true},
      {"no number", "HTTP/1.1 abc\r\nContent-Length: 0\r\n\r\n", Result::kDone, Result::kDone, -1, "", true},
      {"http/1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", Result::kDone, Result::kDone, 200, "",
       false},
      {"http/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n",
       Result::kDone, Result::kDone, 200, "", true},
      {"connection close", k200 + "Connection: keep-alive, Close\r\nContent-Length: 0\r\n\r\n", Result::kDone,
       Result::kDone, 200, "", false},
      {"bare LF lines and a folded header", "HTTP/1.1 200 OK\nX-A: 1\n  2\nContent-Length: 1\n\nz",
       Result::kDone, Result::kDone, 200, "z", true},
      {"blank lines before the status line", "\r\n\r\n" + k200 + "Content-Length: 0\r\n\r\n", Result::kDone,
       Result::kDone, 200, "", true},
  };
  for (const auto& c : cases) {
    for (const std::size_t step : {SIZE_MAX, std::size_t{1}}) {
      // Names the row and the way of feeding in any failure below, as the same checks run for
      // both.
      SCOPED_TRACE(std::string(c.name) + (step == 1 ? " (bytewise)" : ""));
      const ResponseOutcome outcome = Parse(c.raw, step);
      EXPECT_EQ(outcome.fed, c.fed) << outcome.error;
      EXPECT_EQ(outcome.final, c.final) << outcome.error;
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.body, c.body);
      EXPECT_EQ(outcome.keep_alive, c.keep_alive);
    }
  }
}

// The limit on the reply header must not be used up by chunk size lines, however many a long reply
// has. Trailer lines do fall under it, which the last check shows.
TEST(ResponseParserTest, ChunkFramingDoesNotCountAsHeader) {
  std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string body;
  // Each turn adds 31 bytes, of which a single one is body, so the input grows past twice the
  // limit although its header block is short.
  while (raw.size() < 2 * kReplyHeadLimit) {
    raw += "1;ext=" + std::string(20, 'e') + "\r\nz\r\n";
    body += 'z';
  }
  // A trailer of half the limit still passes, even behind all that chunk framing.
  raw += "0\r\nTrailer: " + std::string(kReplyHeadLimit / 2, 't') + "\r\n\r\n";
  const ResponseOutcome outcome = Parse(raw);
  EXPECT_EQ(outcome.fed, Result::kDone) << outcome.error;
  EXPECT_EQ(outcome.body, body);
  // Dropping the last CRLF takes away the empty line that ends the trailers, so what is appended
  // becomes another trailer line. With the half already there, the trailers exceed the limit.
  EXPECT_EQ(Parse(raw.substr(0, raw.size() - 2) + std::string(kReplyHeadLimit, 't')).error,
            "Reply header too large");
}

// The input goes on with the start of another reply. The parser has to stop after "ok" and say so
// through the byte count, which is how a caller learns where the next reply starts.
TEST(ResponseParserTest, StopsAtTheEndOfTheReply) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const ResponseOutcome outcome = Parse(reply + "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(outcome.fed, Result::kDone);
  EXPECT_EQ(outcome.consumed, reply.size());
}

// Nothing but the line end is taken off, be it CRLF or a bare LF. Trailing blanks and bytes above
// 0x7F stay, and a first line that is not HTTP at all is kept too.
TEST(ResponseParserTest, KeepsTheStatusLineAsReceived) {
  EXPECT_EQ(Parse("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n").status_line, "HTTP/1.1 302 Found");
  EXPECT_EQ(Parse("HTTP/1.1 500 Ori\xC3\xABntatie \r\n\r\n").status_line, "HTTP/1.1 500 Ori\xC3\xABntatie ");
  EXPECT_EQ(Parse("garbage\n\n").status_line, "garbage");
}

// Bad framing must be refused with its own message. Equal Content-Length values pass in the table
// further up, but 5 and 6 contradict each other and fail. Chunk size lines and chunk data insist
// on CRLF, although header lines may end with a bare LF.
TEST(ResponseParserTest, RefusesBrokenFraming) {
  const std::string k200 = "HTTP/1.1 200 OK\r\n";
  const std::string kChunked = k200 + "Transfer-Encoding: chunked\r\n\r\n";
  // 268435457 and the chunk size 10000001 in hex are the same number, one byte more than 256 MiB,
  // so a declared length and a chunk size meet the same limit. Both are refused on the number
  // alone, before any body byte.
  const struct {
    std::string raw;
    std::string error;
  } cases[] = {
      {k200 + "Content-Length: 12a\r\n\r\n", "Invalid Content-Length"},
      {k200 + "Content-Length: -1\r\n\r\n", "Invalid Content-Length"},
      {k200 + "Content-Length:\r\n\r\n", "Invalid Content-Length"},
      {k200 + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", "Invalid Content-Length"},
      {k200 + "Content-Length: 99999999999999999999999\r\n\r\n", "Reply body too large"},
      {k200 + "Content-Length: 268435457\r\n\r\n", "Reply body too large"},
      {kChunked + "zz\r\n", "Invalid chunk size: zz"},
      {kChunked + "\r\n", "Invalid chunk size: "},
      {kChunked + "2 x\r\n", "Invalid chunk size: 2 x"},
      {kChunked + "10000001\r\n", "Reply body too large"},
      {kChunked + "2\nok\r\n", "Chunk size line not ended by CRLF"},
      {kChunked + "2\r\nokX", "Chunk data not followed by CRLF"},
      {kChunked + "2\r\nok\n", "Chunk data not followed by CRLF"},
      {kChunked + "1;" + std::string(5000, 'e'), "Chunk size line too long"},
      {k200 + "No colon here\r\n\r\n", "Invalid header line: No colon here"},
      {k200 + "Bad Name: x\r\n\r\n", "Invalid header line: Bad Name: x"},
      {k200 + ": empty name\r\n\r\n", "Invalid header line: : empty name"},
      {k200 + " folded: first\r\n\r\n", "Invalid header line:  folded: first"},
      {"HTTP/1.1 200 OK\rContent-Length: 0\r\n\r\n", "Bare CR in reply header"},
      {k200 + "A: 1\rB: 2\r\n\r\n", "Bare CR in reply header"},
      {k200 + "X: " + std::string(kReplyHeadLimit, 'x'), "Reply header too large"},
  };
  for (const auto& c : cases) {
    for (const std::size_t step : {SIZE_MAX, std::size_t{1}}) {
      const ResponseOutcome outcome = Parse(c.raw, step);
      // Looks at `fed`, not `final`: the refusal has to come from the bytes themselves and not
      // from the close. The message shows the first 80 characters only, since some inputs are
      // thousands long.
      EXPECT_EQ(outcome.fed, Result::kBad) << c.raw.substr(0, 80);
      EXPECT_EQ(outcome.error, c.error) << c.raw.substr(0, 80);
    }
  }
}

// The parameter name is matched whole and in any case, so "CHARSET" counts and "xcharset" does
// not. Quotes and surrounding blanks are removed, while the value keeps its own case. A missing
// parameter and an empty value both give an empty string.
TEST(ResponseParserTest, ContentTypeCharsetReadsTheParameter) {
  const struct {
    std::string content_type;
    std::string charset;
  } cases[] = {
      {"text/html; charset=windows-1251", "windows-1251"},
      {"text/html;CHARSET=\"KOI8-R\"", "KOI8-R"},
      {"text/plain; format=flowed; Charset = utf-8 ", "utf-8"},
      {"text/plain; charset=utf-8; format=flowed", "utf-8"},
      {"text/plain", ""},
      {"text/plain; charset=", ""},
      {"text/plain; xcharset=cp866", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentTypeCharset(c.content_type), c.charset) << c.content_type;
  }
}

// Empty when our reading agrees with the corpus, else how it differs.
std::string Disagreement(const testing::CorpusReply& expected, const ResponseOutcome& outcome) {
  using Verdict = testing::CorpusReply::Verdict;
  // A kDone without a status counts as a rejection as well: a line such as "HTTP/1.1 abc" is read
  // to its end but yields -1, which is a failure to us and matches a corpus that calls the reply
  // invalid.
  const bool rejected = outcome.final == Result::kBad || outcome.final == Result::kClosedEarly ||
                        (outcome.final == Result::kDone && outcome.status == -1);
  switch (expected.verdict) {
    case Verdict::kInvalid:
      return rejected ? "" : "accepted with status " + std::to_string(outcome.status);
    case Verdict::kIncomplete:
      // Judged by `fed`, because `final` is the answer after the close, when the wait is over.
      if (outcome.fed != Result::kNeedMore) return "not waiting for more: " + outcome.error;
      // The chunked cases come behind a whole 200 head that their reader puts in front, so a
      // complete head is expected there. For the others it would mean that a partial head was
      // taken for a whole one.
      return !expected.chunked && outcome.head_complete ? "head complete" : "";
    case Verdict::kValid:
      break;
  }
  // A chunked reply that the bytes leave open may end in an early close.
  const bool open_chunks = expected.chunked && !expected.complete_without_close;
  // Status and body are not compared in this case, since the reply was never finished.
  if (outcome.final == Result::kClosedEarly && open_chunks) return "";
  if (outcome.final != Result::kDone) return "rejected: " + outcome.error;
  // A negative expected status means that the corpus does not judge it.
  if (expected.status >= 0 && outcome.status != expected.status) return "status " + std::to_string(outcome.status);
  // Has to come before the body comparison: a head-only case carries no expected body.
  if (expected.head_only) return outcome.head_complete ? "" : "head incomplete";
  if (outcome.body != expected.body) return "body \"" + outcome.body + "\"";
  // `final` would hide this, as the close turns a needless wait into kDone too.
  if (expected.complete_without_close && outcome.fed != Result::kDone) return "waited for the close";
  // Compared only when the corpus states it; an empty optional passes either way.
  if (expected.keep_alive && *expected.keep_alive != outcome.keep_alive) return "keep-alive differs";
  return "";
}

// Where we knowingly read a reply otherwise than a corpus does. Each entry
// must still differ, so that the list never outlives its reason.
const std::map<std::string, std::string> kKnownDifferences = {
    // Only "HTTP/" replies carry a status for us; other protocols are failures.
    {"llhttp sample.md: RTSP response", "other protocol"},
    {"llhttp sample.md: ICE response", "other protocol"},
    // We take any single-digit version; the status is what matters to us.
    {"llhttp invalid.md: Invalid HTTP version", "HTTP/5.6 accepted"},
    // Blanks between version and status are tolerated, as picohttpparser does.
    {"llhttp invalid.md: Extra space between HTTP version and status code", "two blanks accepted"},
    // The body given is shorter than its Content-Length: for us a cut reply,
    // which is never handed out, where llhttp reports what came.
    {"llhttp content-length.md: Tabs in `Content-Length` (surrounding)", "cut reply"},
    {"llhttp sample.md: Google 301", "cut reply"},
    // Bare LF line ends are accepted in the header block, as http-parser does.
    {"llhttp sample.md: No carriage ret", "bare LF accepted"},
    {"llhttp invalid.md: Only LFs present and no body", "bare LF accepted"},
    {"llhttp invalid.md: Only LFs present", "bare LF accepted"},
    // Trailing blanks after a chunk size are tolerated, as http-parser does.
    {"llhttp transfer-encoding.md: Trailing space on chunked body", "chunk size blanks accepted"},
    // Chunk extensions are skipped unread, however they are written.
    {"llhttp transfer-encoding.md: No extension after semicolon", "extensions unread"},
    {"llhttp transfer-encoding.md: Unbalanced chunk extensions quoting", "extensions unread"},
    // Interim replies (1xx but 101) are skipped and the final one read,
    // where llhttp reports the interim one as a message of its own.
    {"llhttp connection.md: HTTP 103 first, then 200", "interim reply skipped"},
    // 1xx replies carry no body, whatever their headers say.
    {"http-parser responses[]: HTTP_101_RESPONSE_WITH_UPGRADE_HEADER_AND_CONTENT_LENGTH", "101 has no body"},
    {"http-parser responses[]: HTTP_101_RESPONSE_WITH_UPGRADE_HEADER_AND_TRANSFER_ENCODING", "101 has no body"},
    // Proxy-Connection is a header like any other to us.
    {"http-parser responses[]: PROXY_CONNECTION", "Proxy-Connection ignored"},
    // A blank inside a header name breaks the header block (llhttp agrees).
    {"http-parser responses[]: SPACE_IN_FIELD_RES", "blank in header name"},
    // A chunk size beyond kReplyBodyLimit is refused at once.
    {"picohttpparser chunked #15", "absurd chunk size ffffffffffffffff"},
};

// Uses EXPECT for the count, so the replies that were found are still checked when there are too
// few.
void CheckCorpus(const std::vector<testing::CorpusReply>& replies, std::size_t at_least) {
  EXPECT_GE(replies.size(), at_least) << "the corpus reader lost cases";
  for (const auto& reply : replies) {
    const ResponseOutcome whole = Parse(reply.raw);
    const ResponseOutcome bytewise = Parse(reply.raw, 1);
    const std::string difference = Disagreement(reply, whole);
    // Compares the wording of the two differences, so a listed reply too must differ in the same
    // way however it is fed.
    EXPECT_EQ(Disagreement(reply, bytewise), difference) << reply.name << " read bytewise";
    if (kKnownDifferences.count(reply.name) != 0) {
      // An empty difference means that the parser and the corpus now agree, and the entry has lost
      // its reason.
      EXPECT_NE(difference, "") << reply.name << " agrees now: take it off kKnownDifferences";
    } else {
      EXPECT_EQ(difference, "") << reply.name;
    }
  }
}

TEST(ResponseParserTest, AgreesWithLlhttpResponses) {
  LUMETRA_REQUIRE_CORPORA();
  // The number is a lower bound that notices a reader losing cases; it need not change when the
  // corpus grows. The same holds for the three tests below.
  CheckCorpus(testing::ReadLlhttpReplies(testing::ConfiguredCorporaDir()), 70);
}

TEST(ResponseParserTest, AgreesWithPicohttpparserResponses) {
  LUMETRA_REQUIRE_CORPORA();
  CheckCorpus(testing::ReadPicoHeadReplies(testing::ConfiguredCorporaDir()), 25);
}

TEST(ResponseParserTest, AgreesWithPicohttpparserChunks) {
  LUMETRA_REQUIRE_CORPORA();
  // These cases were written for a chunk decoder alone. Behind the added head they run through the
  // whole parser, which also has to recognise the transfer coding and the end of the trailers.
  CheckCorpus(testing::ReadPicoChunkedReplies(testing::ConfiguredCorporaDir()), 20);
}

TEST(ResponseParserTest, AgreesWithHttpParserResponses) {
  LUMETRA_REQUIRE_CORPORA();
  CheckCorpus(testing::ReadHttpParserReplies(testing::ConfiguredCorporaDir()), 28);
}

}  // namespace
}  // namespace lumetra::net
