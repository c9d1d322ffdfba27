#include <gtest/gtest.h>

#include "net/charset.hpp"

namespace lumetra::net {
namespace {

// Each range of lead bytes at both its ends: what a lead byte claims, well
// formed or not.
TEST(Utf8LeadLengthTest, EachLeadByteClaimsItsSequenceLength) {
  struct Case {
    unsigned char lead;
    std::size_t length;
  };
  const Case cases[] = {
      {0x00, 1}, {0x7F, 1},  // ASCII
      {0x80, 1}, {0xBF, 1},  // continuation bytes: a stray one counts alone
      {0xC0, 2}, {0xDF, 2},  // C0 and C1 lead only overlong forms, yet claim two
      {0xE0, 3}, {0xEF, 3},
      {0xF0, 4}, {0xFF, 4},  // F5 and up lead nothing valid, yet claim four
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8LeadLength(c.lead), c.length) << std::hex << int{c.lead};
}

}  // namespace
}  // namespace lumetra::net
