#include "broker/request_key.hpp"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(RequestKeyTest, KeyIsTheQueryUpToItsFirstHash) {
  struct Case {
    const char* query;
    const char* key;
  } cases[] = {
      {"abc#def#g", "abc#"}, {"k1#", "k1#"},   {"#rest", "#"},
      {"x=1&y=2", ""},       {"", ""},         {"%23k#r", "%23k#"},  // %23 is not a "#"
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractRequestKey(c.query), c.key) << c.query;
}

TEST(RequestKeyTest, ReplyBodyDropsTheKeyAndOneMoreCharacter) {
  struct Case {
    const char* entry;
    const char* body;
  } cases[] = {
      {"k1#Xhello", "hello"},
      {"k1#X", ""},
      {"k1#", ""},
      {"k1#X#tail", "#tail"},
      {"k1#\xE9rest", "rest"},  // the reply is kept in ISO-8859-1: a character is a byte
      {"\xD0\x96#\x80\xE9", "\xE9"},  // the key's bytes are the query's, whatever they are
      {"no key", "o key"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractReplyBody(c.entry), c.body) << c.entry;
}

}  // namespace
}  // namespace lumetra
