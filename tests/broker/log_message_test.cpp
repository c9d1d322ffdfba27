// What a failure may write into log.txt: ordinary messages unchanged, control
// characters made "?", long messages cut at 1,024 characters with "...".
#include "broker/log_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumetra {
namespace {

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(LogMessageTest, KeepsOrdinaryMessagesAndMakesControlCharactersQuestionMarks) {
  const struct {
    const char* name;
    std::string message;
    std::string logged;
  } cases[] = {
      {"a failure status", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found"},
      {"a socket error's two lines", "Socket Error # 10061\r\nConnection refused.",
       "Socket Error # 10061\r\nConnection refused."},
      {"Cyrillic and tab-free text", "HTTP/1.1 500 Ошибка сервера", "HTTP/1.1 500 Ошибка сервера"},
      {"escape codes", "HTTP/1.1 404 \x1b[2J\x1b[31mgone", "HTTP/1.1 404 ?[2J?[31mgone"},
      {"NUL, tab, DEL", std::string("a\0b\tc\x7f", 6), "a?b?c?"},
      {"a CR or an LF alone", "a\rb\nc\n\r", "a?b?c??"},
      {"an escape inside a broken UTF-8 sequence", "x\xE0\x1b[31m", "x??[31m"},
      {"stray bytes, 0x9B the 8-bit CSI among them", "x\x80y\x9B" "2J\xFF", "x?y?2J?"},
      {"C1 controls: CSI, NEL, the first and the last", "a\u009B2Jb\u0085c\u0080\u009F", "a?2Jb?c??"},
      {"a lone surrogate", "a\xED\xA0\x80" "b\xED\xBF\xBF", "a?b?"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a?b?c"},
      {"bidirectional controls", "\u202A\u202B\u202C\u202D\u202Eok\u2066\u2067\u2068\u2069", "?????ok????"},
      {"their neighbours stay", "\u00A0\u2027\u202F\u2065\u206A", "\u00A0\u2027\u202F\u2065\u206A"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogMessage(c.message), c.logged) << c.name;
}

TEST(LogMessageTest, CutsAfter1024CharactersWithDots) {
  const std::string ascii_limit(kLogMessageLimit, 'a');
  EXPECT_EQ(LogMessage(ascii_limit), ascii_limit) << "exactly the limit: whole";
  EXPECT_EQ(LogMessage(ascii_limit + "b"), ascii_limit + "...");
  // Characters, not bytes: 1,024 two-byte letters stay whole, the next goes.
  const std::string cyrillic_limit = Repeat("ж", kLogMessageLimit);
  EXPECT_EQ(LogMessage(cyrillic_limit), cyrillic_limit);
  EXPECT_EQ(LogMessage(cyrillic_limit + "ж"), cyrillic_limit + "...");

  // A 60 KB status line full of escape codes and NUL bytes, as a hostile
  // upstream sent it: one bounded line without a control character.
  std::string status = "HTTP/1.1 404 ";
  while (status.size() < 60'000) status += std::string("\x1b[31mred\0", 9);
  const std::string logged = LogMessage(status);
  EXPECT_EQ(logged.size(), kLogMessageLimit + 3);
  EXPECT_TRUE(logged.starts_with("HTTP/1.1 404 ?[31mred?"));
  EXPECT_TRUE(logged.ends_with("..."));
  for (const char c : logged) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);

  // The cut counts a C1 control or a stray byte as one character too.
  EXPECT_EQ(LogMessage(Repeat("\u009B", kLogMessageLimit) + "x"), std::string(kLogMessageLimit, '?') + "...");
  EXPECT_EQ(LogMessage(std::string(kLogMessageLimit, '\x9B')), std::string(kLogMessageLimit, '?'));
}

}  // namespace
}  // namespace lumetra
