// UTF-8 to the wide text Windows' own calls take, and back.
#include <gtest/gtest.h>

#include <string>

#include "net/charset_windows.hpp"

namespace lumetra::net {
namespace {

TEST(CharsetWideTest, WidenAndWideToUtf8ConvertBothWays) {
  struct Case {
    const char* what;
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"empty", "", L""},
      {"ASCII", "log 42", L"log 42"},
      {"Cyrillic", "\xD0\x9A\xD0\xBE\xD0\xB4", L"\x041A\x043E\x0434"},
      {"beyond the BMP: a surrogate pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Widen(c.utf8), c.wide) << c.what;
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.what;
  }
}

TEST(CharsetWideTest, IllFormedInputBecomesTheReplacementCharacter) {
  EXPECT_EQ(Widen("a\x80" "b"), L"a\xFFFD" L"b");
  EXPECT_EQ(WideToUtf8(L"a\xD800" L"b"), "a\xEF\xBF\xBD" "b");
}

// ASCII is the same in every ANSI code page.
TEST(CharsetWideTest, EncodeForAnsiCodePageKeepsAscii) {
  EXPECT_EQ(EncodeForAnsiCodePage(L"Socket Error # 10061\r\n"), "Socket Error # 10061\r\n");
  EXPECT_EQ(EncodeForAnsiCodePage(L""), "");
}

}  // namespace
}  // namespace lumetra::net
