/*
 * Checks the conversions between bytes in a named charset and UTF-8, each through a table of
 * inputs and exact outputs. Decoding marks malformed input with U+FFFD, while encoding to Latin-1
 * puts a question mark for what it cannot write. Where the charset is empty or unknown, each byte
 * becomes the code point of the same value, so 0x80 turns into C2 80 and not into the euro sign.
 */
#include "net/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumetra::net {
namespace {

struct DecodeCase {
  const char* name;
  // Inputs with a NUL inside are built with an explicit length, since a bare literal would end at
  // the first NUL.
  std::string bytes;
  std::string charset;
  std::string text;  // UTF-8
};

TEST(CharsetTest, DecodesEachCharsetToUtf8) {
  // A plain literal like this one holds UTF-8 only if the compiler's execution character set is
  // UTF-8.
  const std::string kPrivet = "Привет";
  // Some literals are split because a hex escape takes in every hex digit after it: the b in
  // "\xFF" "b" would otherwise join the escape.
  const DecodeCase cases[] = {
      {"utf-8", "\xD0\x96\xC3\xA9", "UTF-8", "Жé"},
      {"utf-8 lower case", "\xD0\x96", "utf-8", "Ж"},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "windows-1251", kPrivet},
      {"cp1251 alias", "\xCF\xF0\xE8\xE2\xE5\xF2", "CP1251", kPrivet},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R", kPrivet},
      {"cp866", "\x8F\xE0\xA8\xA2\xA5\xE2", "cp866", kPrivet},
      {"iso-8859-5", "\xBF", "ISO-8859-5", "П"},
      {"windows-1252 euro", "\x80", "windows-1252", "€"},
      {"latin1 by name", "\xE9\xFF", "ISO-8859-1", "éÿ"},
      {"no charset is byte for byte", std::string("\x00\x7F\x80\xE9\xFF", 5), "",
       std::string("\x00\x7F\xC2\x80\xC3\xA9\xC3\xBF", 8)},
      {"unknown name is byte for byte", "\xD0\x96", "x-no-such-charset", "Ð\xC2\x96"},
      {"option suffix is no charset", "\xD0\x96", "UTF-8//IGNORE", "Ð\xC2\x96"},
      {"utf-8 bom kept", "\xEF\xBB\xBF" "A", "UTF-8", "\xEF\xBB\xBF" "A"},
      {"utf-16 little-endian bom kept", std::string("\xFF\xFE" "A\0", 4), "UTF-16", "\xEF\xBB\xBF" "A"},
      {"utf-16 big-endian bom kept", std::string("\xFE\xFF\0A", 4), "utf-16", "\xEF\xBB\xBF" "A"},
      {"utf-16 without bom is little-endian", std::string("A\0\x16\x04", 4), "UTF-16", "AЖ"},
      {"utf-16be by name", std::string("\x04\x16", 2), "UTF-16BE", "Ж"},
      {"utf-16 cut off at the end", std::string("A\0B", 3), "UTF-16", "A\xEF\xBF\xBD"},
      {"utf-32 without bom is little-endian", std::string("A\0\0\0\x16\x04\0\0", 8), "UTF-32", "AЖ"},
      {"utf-32 above U+FFFF", std::string("\0\0\xFE\xFF\0\x01\xF6\x00", 8), "UTF-32", "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
      {"invalid byte", "a\xFF" "b", "UTF-8", "a\xEF\xBF\xBD" "b"},
      {"cut-off sequence at the end", "a\xE2\x82", "UTF-8", "a\xEF\xBF\xBD"},
      {"empty body", "", "windows-1251", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeToUtf8(c.bytes, c.charset), c.text) << c.name;
  }
}

// Here 1000 bytes become 3000, so an output buffer fixed at twice the input would run out at 2000.
TEST(CharsetTest, OutputGrowsBeyondTwiceTheInput) {
  // 0x88 is the euro sign in windows-1251: three UTF-8 bytes per input byte.
  std::string euros;
  for (int i = 0; i < 1000; ++i) euros += "€";
  EXPECT_EQ(DecodeToUtf8(std::string(1000, '\x88'), "windows-1251"), euros);
}

// A well-formed character gets one mark however long it is, so the four bytes of U+1F600 give one.
// The overlong C0 80 is no character and gets one for each byte.
TEST(CharsetTest, EncodeLatin1KeepsLatin1AndReplacesTheRest) {
  const struct {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"é", "\xE9"},
      {"Ж", "?"},
      {"aЖb€ÿ", "a?b?\xFF"},
      {"plain ASCII", "plain ASCII"},
      {"\xFF" "a", "?a"},                  // not UTF-8
      {"\xC0\x80", "??"},                  // overlong form of U+0000
      {"\xF0\x9F\x98\x80", "?"},           // one character outside the BMP
      {"\xED\xA0\x80", "?"},               // a lone surrogate is one character
      {"\xC3", "?"},                       // cut off
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeLatin1(c.utf8), c.bytes) << c.utf8;
  }
}

TEST(CharsetTest, NextUtf8SequenceReadsOneCharacter) {
  const struct {
    std::string text;
    bool valid;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"A", true, U'A', 1},
      {"\xC3\xA9", true, 0xE9, 2},
      {"\xD0\x96" "x", true, 0x416, 2},
      {"\xE2\x82\xAC", true, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", true, 0x1F600, 4},
      {"\xED\xA0\x80", true, 0xD800, 3},
      {"\xC0\x80", false, 0, 1},
      {"\xE0\x80\x80", false, 0, 1},       // overlong
      {"\xF4\x90\x80\x80", false, 0, 1},   // above U+10FFFF
      {"\x80", false, 0, 1},
      {"\xE2\x82", false, 0, 1},
      {"\xC3" "A", false, 0, 1},
  };
  // An invalid start counts as one byte whatever follows, so E0 80 80 gives length 1, not 3, and a
  // caller stepping by length tries again at the next byte.
  for (const auto& c : cases) {
    const Utf8Sequence sequence = NextUtf8Sequence(c.text);
    EXPECT_EQ(sequence.valid, c.valid) << c.text;
    EXPECT_EQ(sequence.length, c.length) << c.text;
    // For invalid input the code point is left unchecked, so the 0 in those rows promises nothing.
    if (c.valid) {
      EXPECT_EQ(sequence.code_point, c.code_point) << c.text;
    }
  }
}

}  // namespace
}  // namespace lumetra::net
