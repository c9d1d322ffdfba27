/*
 * Checks how SplitRequestTarget turns the raw target of a request line into a decoded document
 * path and an undecoded query. One table drives the test, and both results are compared for each
 * row. The rows fix an order of work: the question mark and the hash are looked for before escapes
 * are decoded, so "%23" gives a '#' that cuts nothing off.
 */
#include "net/request_target.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumetra::net {
namespace {

// `document` is expected in UTF-8, where a byte above 0x7F or its escape becomes the character
// with that number: %e9 is U+00E9 and so the two bytes C3 A9.
struct TargetCase {
  const char* rule;
  std::string target;
  std::string document;
  std::string query_params;
};

TEST(RequestTargetTest, SplitsIntoDocumentAndQueryParams) {
  // A broken escape is dropped at its full length, whatever it contains: "/a%zzb" loses "%zz", and
  // "/a%%41" loses "%%4" and keeps the "1". The expected documents all start with a slash, even
  // when the target has none, so that text such as "@evil.example/x" cannot extend a host name it
  // is appended to.
  const TargetCase cases[] = {
      {"plain poll", "/p?k#r", "/p", "k#r"},
      {"no question mark", "/a/b", "/a/b", ""},
      {"question mark with nothing after", "/p?", "/p", ""},
      {"only the first question mark splits", "/p?a?b", "/p", "a?b"},
      {"query kept as received", "/p?k%23x#r+s%41&#t", "/p", "k%23x#r+s%41&#t"},
      {"backslashes become slashes", "/a\\b\\c?x", "/a/b/c", "x"},
      {"leading backslash", "\\x", "/x", ""},
      {"hash in last segment dropped with the rest", "/a/p#frag?k", "/a/p", "k"},
      {"hash in earlier segment kept", "/a#b/c#d?q", "/a#b/c", "q"},
      {"hash after a backslash is in the last segment", "/a#b\\c#d", "/a#b/c", ""},
      {"encoded hash is no hash", "/p%23x?k", "/p#x", "k"},
      {"plus stays in the path", "/a+b", "/a+b", ""},
      {"two hex digits give U+00XX", "/%41%e9", "/A\xC3\xA9", ""},
      {"escaped bytes are not joined", "/%C3%A9", "/\xC3\x83\xC2\xA9", ""},
      {"%u gives a UTF-16 unit", "/%u0416%U00e9", "/\xD0\x96\xC3\xA9", ""},
      {"%u surrogate pair is one character", "/%uD83D%uDE00", "/\xF0\x9F\x98\x80", ""},
      {"lone surrogate kept in three bytes", "/%uD800x", "/\xED\xA0\x80x", ""},
      {"bad escape drops percent and two characters", "/a%zzb", "/ab", ""},
      {"bad escape with one hex digit", "/a%4gb", "/ab", ""},
      {"percent at the end", "/a%", "/a", ""},
      {"one hex digit at the end", "/a%4", "/a", ""},
      {"percent takes the next percent", "/a%%41", "/a1", ""},
      {"bad %u drops six characters", "/a%uzzzzb", "/ab", ""},
      {"short %u at the end", "/a%u12", "/a", ""},
      {"absolute form gives its path", "http://example.com/x/y?q", "/x/y", "q"},
      {"absolute form without path", "http://example.com", "/", ""},
      {"absolute form ended by the query", "https://example.com:8080?q=1", "/", "q=1"},
      {"no slash: host cannot change", ".evil.example/x", "/.evil.example/x", ""},
      {"no slash: no user info either", "@evil.example/x", "/@evil.example/x", ""},
      {"decoded text gets the slash too", "%40evil.example", "/@evil.example", ""},
      {"empty path", "?k#", "/", "k#"},
      {"asterisk", "*", "/*", ""},
      {"a byte above 0x7F in the path counts as its escape", "/a\xE9x?k", "/a\xC3\xA9x", "k"},
      {"raw UTF-8 in the path, byte by byte like %C3%A9", "/\xC3\xA9", "/\xC3\x83\xC2\xA9", ""},
      {"bytes above 0x7F never split the target", "/\xD0\xBA?c#s=1", "/\xC3\x90\xC2\xBA", "c#s=1"},
      {"the query keeps its bytes", "/p?k\xC3\xA9#r\xFF", "/p", "k\xC3\xA9#r\xFF"},
  };
  for (const TargetCase& c : cases) {
    const RequestTarget split = SplitRequestTarget(c.target);
    EXPECT_EQ(split.document, c.document) << c.rule;
    EXPECT_EQ(split.query_params, c.query_params) << c.rule;
  }
}

}  // namespace
}  // namespace lumetra::net
