#include "net/upstream_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumetra::net {
namespace {

struct UrlCase {
  std::string url;
  std::string host;
  std::uint16_t port;
  std::string target;
  std::string host_header;
};

TEST(UpstreamRequestTest, SplitsUrlIntoHostPortTargetAndHostHeader) {
  const UrlCase cases[] = {
      {"http://h/d?x=1&y=2", "h", 80, "/d?x=1&y=2", "h"},
      {"http://h", "h", 80, "/", "h"},
      {"http://h?q", "h", 80, "/?q", "h"},
      {"http://h/", "h", 80, "/", "h"},
      {"HTTP://Data.Example/d", "Data.Example", 80, "/d", "Data.Example"},
      {"http://h:8080/d", "h", 8080, "/d", "h:8080"},
      {"http://h:80/d", "h", 80, "/d", "h"},
      {"http://h:080/d", "h", 80, "/d", "h"},
      {"http://h:/d", "h", 80, "/d", "h"},
      {"http://127.0.0.1:65535/", "127.0.0.1", 65535, "/", "127.0.0.1:65535"},
      // every backslash is a slash, in the host part too
      {"http:\\\\h\\a\\b.php?x\\y", "h", 80, "/a/b.php?x/y", "h"},
      // an empty query adds no "?"
      {"http://h/d?", "h", 80, "/d", "h"},
      // the query is kept whole, further "?" and "#" included
      {"http://h/d?k1#x#y?z", "h", 80, "/d?k1#x#y?z", "h"},
      // "#" drops the rest of the last path segment only
      {"http://h/a/d#frag?x=1", "h", 80, "/a/d?x=1", "h"},
      {"http://h/a/d#frag", "h", 80, "/a/d", "h"},
      {"http://h/a#b/d?k1#x", "h", 80, "/a#b/d?k1#x", "h"},
      // what may stand in a target goes out as it stands
      {"http://h/%41+b?a=%20&b=+;c=#!", "h", 80, "/%41+b?a=%20&b=+;c=#!", "h"},
      // what may not is percent-encoded, so nothing breaks the request line
      {"http://h/a b?c d", "h", 80, "/a%20b?c%20d", "h"},
      {"http://h/d?x\r\nHost: evil\r\n", "h", 80, "/d?x%0D%0AHost:%20evil%0D%0A", "h"},
      {"http://h/d?t\x01\x7F", "h", 80, "/d?t%01%7F", "h"},
      {"http://h/caf\xC3\xA9?q=\xC3\xA9", "h", 80, "/caf%E9?q=%E9", "h"},           // U+00E9
      {"http://h/d?q=\xD0\x96", "h", 80, "/d?q=%D0%96", "h"},                       // U+0416
      {"http://h/d?q=\xE2\x82\xAC", "h", 80, "/d?q=%E2%82%AC", "h"},                // U+20AC
      {"http://h/d?q=\xED\xA0\x80", "h", 80, "/d?q=%ED%A0%80", "h"},                // lone surrogate
      {"http://h/d?q=\xFF", "h", 80, "/d?q=%FF", "h"},                              // not UTF-8
      // the Host value is ASCII: anything else is "?"
      {"http://h\xC3\xA9 x:81/", "h\xC3\xA9 x", 81, "/", "h??x:81"},
  };
  for (const auto& c : cases) {
    const UpstreamRequest request = MakeUpstreamRequest(c.url);
    EXPECT_EQ(request.error, "") << c.url;
    EXPECT_EQ(request.host, c.host) << c.url;
    EXPECT_EQ(request.port, c.port) << c.url;
    EXPECT_EQ(request.target, c.target) << c.url;
    EXPECT_EQ(request.host_header, c.host_header) << c.url;
  }
}

TEST(UpstreamRequestTest, RefusesUrlsThatCannotBeFetched) {
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"http:///d", "No host name in URL"},
      {"http://:8080/d", "No host name in URL"},
      {"", "No host name in URL"},
      {"http://h:0/", "Invalid port number in URL: 0"},
      {"http://h:65536/", "Invalid port number in URL: 65536"},
      {"http://h:99999999999999999999/", "Invalid port number in URL: 99999999999999999999"},
      {"http://h:8o/", "Invalid port number in URL: 8o"},
      {"https://h/d", "Unsupported protocol in URL: https"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeUpstreamRequest(c.url).error, c.error) << c.url;
  }
}

TEST(UpstreamRequestTest, RequestBytesAreExactlyTheFiveLines) {
  EXPECT_EQ(RequestBytes(MakeUpstreamRequest("http://127.0.0.1:8080/ind/get.php?a=1&b=x y")),
            "GET /ind/get.php?a=1&b=x%20y HTTP/1.1\r\n"
            "Host: 127.0.0.1:8080\r\n"
            "Accept: text/html, */*\r\n"
            "Accept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n");
}

TEST(UpstreamRequestTest, BytesAboveAsciiAreEscapedEachAsItself) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"s=1&t=%41+b", "s=1&t=%41+b"},                 // ASCII stays, escapes too
      {"s=\xC3\xA9", "s=%C3%A9"},                      // UTF-8: each byte, not U+00E9 as %E9
      {"\xD0\xBA\xD0\xBE\xD1\x82", "%D0%BA%D0%BE%D1%82"},
      {"\xE9\xFF\x80", "%E9%FF%80"},                   // bytes that are no UTF-8
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeBytesAboveAscii(c.text), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace lumetra::net
