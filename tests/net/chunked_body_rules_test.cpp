// The request side and the reply side read chunked bodies by rules of their
// own (chunked_body.hpp and response_parser.hpp say why). The same chunks fed
// to both show where the two part, so that neither side takes the other's
// rules unnoticed.

#include <gtest/gtest.h>

#include <string>

#include "net/request_parser.hpp"
#include "net/response_parser.hpp"

namespace lumetra::net {
namespace {

using namespace std::string_literals;

// How the local server reads `chunks` as a request's body.
std::string RequestSideVerdict(const std::string& chunks) {
  RequestParser parser;
  switch (parser.Consume("POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks).status) {
    case RequestParser::Status::kComplete:
      return "complete";
    case RequestParser::Status::kBad:
      return "bad";
    default:
      return "need more";
  }
}

// How the upstream client reads `chunks` as a reply's body, the connection
// closed after them when the reply still needs more.
std::string ReplySideVerdict(const std::string& chunks) {
  ResponseParser parser;
  std::size_t used = 0;
  ResponseParser::Result result =
      parser.Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, used);
  if (result == ResponseParser::Result::kNeedMore) result = parser.Close();
  switch (result) {
    case ResponseParser::Result::kDone:
      return "done";
    case ResponseParser::Result::kBad:
      return "bad: " + parser.error();
    case ResponseParser::Result::kClosedEarly:
      return "closed early";
    default:
      return "need more";
  }
}

TEST(ChunkedBodyRulesTest, EachSideKeepsItsOwnRules) {
  const struct {
    const char* name;
    std::string chunks;
    std::string request_side;
    std::string reply_side;
  } cases[] = {
      {"CR LF throughout", "3\r\nabc\r\n0\r\n\r\n", "complete", "done"},
      {"a bare CR in a trailer line", "3\r\nabc\r\n0\r\nT: a\rb\r\n\r\n", "bad", "bad: Bare CR in reply header"},
      // What a reply reader must refuse and a request reader may take.
      {"bare LF throughout", "3\nabc\n0\n\n", "complete", "bad: Chunk size line not ended by CRLF"},
      {"bare LF after the data", "3\r\nabc\n0\r\n\r\n", "complete", "bad: Chunk data not followed by CRLF"},
      {"a size line over 4 KiB", "1;" + std::string(5000, 'e') + "\r\na\r\n0\r\n\r\n", "complete",
       "bad: Chunk size line too long"},
      {"a chunk past the reply's body limit", "10000001\r\n", "need more", "bad: Reply body too large"},
      // What a request reader refuses, lest another reader frame it otherwise,
      // and a reply reader takes, as refusing it costs a restart.
      {"a blank after the size", "3 \r\nabc\r\n0\r\n\r\n", "bad", "done"},
      {"an empty extension", "3;\r\nabc\r\n0\r\n\r\n", "bad", "done"},
      {"an unclosed quote in an extension", "3;a=\"x\r\nabc\r\n0\r\n\r\n", "bad", "done"},
      {"a NUL in an extension", "3;a\0b\r\nabc\r\n0\r\n\r\n"s, "bad", "done"},
      {"a size of 17 hex digits", "00000000000000003\r\nabc\r\n0\r\n\r\n", "bad", "done"},
      {"a trailer line that is no field", "3\r\nabc\r\n0\r\nno colon\r\n\r\n", "bad", "done"},
      {"a folded trailer line", "3\r\nabc\r\n0\r\nT: v\r\n w\r\n\r\n", "bad", "done"},
      {"a NUL in a trailer line", "3\r\nabc\r\n0\r\nT: a\0b\r\n\r\n"s, "bad", "done"},
      // A close ends a reply inside its trailer lines; a request has no close.
      {"cut inside the trailer lines", "3\r\nabc\r\n0\r\nT: v\r\n", "need more", "done"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestSideVerdict(c.chunks), c.request_side) << c.name;
    EXPECT_EQ(ReplySideVerdict(c.chunks), c.reply_side) << c.name;
  }
}

}  // namespace
}  // namespace lumetra::net
