// UTF-8 to the character set a POSIX locale names, as the error log writes it.
#include <gtest/gtest.h>

#include <string>

#include "net/charset_posix.hpp"

namespace lumetra::net {
namespace {

TEST(CharsetEncodeTest, EncodeFromUtf8WritesTheSetAndAQuestionMarkForWhatItLacks) {
  struct Case {
    const char* what;
    const char* codeset;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"ASCII stays", "ISO-8859-1", "log 42", "log 42"},
      {"Latin-1 letters in one byte", "ISO-8859-1", "caf\xC3\xA9", "caf\xE9"},
      {"Cyrillic in KOI8-R", "KOI8-R", "\xD0\x9A\xD0\xBE\xD0\xB4", "\xEB\xCF\xC4"},
      {"a character the set lacks", "ISO-8859-1", "a\xD0\x9A" "b", "a?b"},
      {"a four-byte character the set lacks", "KOI8-R", "\xF0\x9F\x98\x80!", "?!"},
      {"a stray continuation byte", "ISO-8859-1", "a\x80" "b", "a?b"},
      {"an overlong form whose bytes are all there is one mark", "ISO-8859-1", "a\xC0\x80" "b", "a?b"},
      {"a lead byte without its continuation", "ISO-8859-1", "a\xE2" "b", "a?b"},
      {"a sequence cut off at the end: a mark for its lead, one for each byte after", "ISO-8859-1", "a\xE2\x82", "a??"},
      {"a set iconv cannot write leaves the text", "NO-SUCH-SET", "\xD0\x9A", "\xD0\x9A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeFromUtf8(c.utf8, c.codeset), c.bytes) << c.what;
  }
}

// A text longer than one round of the converter's output comes out whole.
TEST(CharsetEncodeTest, EncodeFromUtf8TakesLongTextWhole) {
  std::string utf8;
  std::string latin1;
  for (int i = 0; i < 1000; ++i) {
    utf8 += "\xC3\xA9x";
    latin1 += "\xE9x";
  }
  EXPECT_EQ(EncodeFromUtf8(utf8, "ISO-8859-1"), latin1);
}

}  // namespace
}  // namespace lumetra::net
