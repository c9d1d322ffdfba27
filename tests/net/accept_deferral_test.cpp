/*
 * Feeds one AcceptDeferral per case with periods of connections, the overlapping ones first, and
 * checks what each review decides. Starting and stopping have different thresholds: 25 overlapping
 * of 100 starts deferral, 10 keeps it and 9 stops it. In between, the state before decides, so the
 * order of a case's periods matters.
 */
#include "net/accept_deferral.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace lumetra::net {
namespace {

// The connections the accept loop took between two reviews, and how many of
// them found another one open.
struct Period {
  size_t taken;
  size_t overlapping;
  bool defers_after;
};

TEST(AcceptDeferralTest, DefersWhileConnectionsOverlapAndStopsOnlyWellBelowTheLine) {
  const struct Case {
    const char* name;
    std::vector<Period> periods;
  } cases[] = {
      {"a lone client polling back to back", {{256, 0, false}, {256, 0, false}}},
      {"a quarter overlapping starts it", {{100, 24, false}, {100, 25, true}}},
      {"many clients at once", {{256, 200, true}, {256, 180, true}}},
      {"below a quarter but not below a tenth keeps it",
       {{100, 30, true}, {100, 10, true}, {100, 20, true}, {100, 24, true}}},
      {"below a tenth stops it", {{100, 30, true}, {100, 9, false}}},
      {"and below a quarter does not start it again", {{100, 30, true}, {100, 9, false}, {100, 20, false}}},
      {"a review with no connection taken stops it", {{100, 100, true}, {0, 0, false}}},
      {"nor does one start it", {{0, 0, false}}},
  };
  for (const Case& c : cases) {
    AcceptDeferral deferral;
    for (size_t i = 0; i < c.periods.size(); ++i) {
      const Period& period = c.periods[i];
      for (size_t n = 0; n < period.taken; ++n) deferral.Taken(n < period.overlapping);
      // Due is expected to go by this period alone, so Review has to start the counts over.
      // Carried over, 30 and 9 would make 39 of 200, not below a tenth.
      EXPECT_EQ(deferral.Due(), period.taken >= AcceptDeferral::kJudgedAfter) << c.name << ", period " << i + 1;
      EXPECT_EQ(deferral.Review(), period.defers_after) << c.name << ", period " << i + 1;
    }
  }
}

}  // namespace
}  // namespace lumetra::net
