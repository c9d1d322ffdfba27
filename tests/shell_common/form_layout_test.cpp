// Form1's layout as designed, written out here once more by hand: both
// programs and their window tests build from the table, so only this test
// notices when a text, place or flag in it goes wrong.

#include "shell_common/form_layout.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>

namespace lumetra::layout {
namespace {

using enum ControlKind;

// Rows are compared by position, so swapping two controls fails even if every field is right.
TEST(FormLayoutTest, TableHoldsTheDesignedControlsInTheirOrder) {
  EXPECT_EQ(kClientWidth, 362);
  EXPECT_EQ(kClientHeight, 26);
  const struct {
    ControlKind kind;
    // Held as std::string so that comparing with the table goes by content and not by pointer.
    std::string name, text;
    int left, top, width, height;
    // The visible flag says nothing about fitting in the window: Button2 is flagged visible, yet
    // its top of 471 lies far below a client height of 26.
    bool visible, read_only;
  } designed[] = {
      {kLabel, "Label4", "", 8, 8, 0, 0, true, false},
      {kLabel, "Label2", "Потоков на закачку", 79, 8, 0, 0, true, false},
      {kLabel, "Label5", "0", 187, 8, 0, 0, true, false},
      {kLabel, "Label6", "В буфере", 221, 8, 0, 0, true, false},
      {kLabel, "Label7", "0", 274, 8, 0, 0, true, false},
      {kButton, "Button1", "выйти", 304, 0, 57, 25, true, false},
      {kLabel, "Label1", "Очередь запросов", 32, 312, 0, 0, false, false},
      {kLabel, "Label3", "Отправленно индикаторам", 415, 5, 0, 0, false, false},
      {kButton, "Button2", "Буфер", 205, 471, 75, 25, true, false},
      {kMemo, "Memo1", "", 24, 336, 385, 129, true, true},
      {kMemo, "Memo2", "", 415, 24, 487, 441, true, false},
      {kMemo, "Memo3", "", 8, 31, 393, 282, true, false},
  };
  // Has to stop the test on a mismatch, because the loop indexes both arrays with one counter and
  // would run past the end of a shorter table.
  ASSERT_EQ(std::size(kForm1Controls), std::size(designed));
  for (size_t i = 0; i < std::size(designed); ++i) {
    const auto& want = designed[i];
    const Control& got = kForm1Controls[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.visible, want.visible);
    EXPECT_EQ(got.read_only, want.read_only);
  }
}

// Comparing addresses shows that the lookup hands back the table's own row and not a copy. Memo2
// is the eleventh row, hence index 10.
TEST(FormLayoutTest, ControlsAreFoundByNameAndAnUnknownNameIsRefused) {
  EXPECT_EQ(&Form1Control("Memo2"), &kForm1Controls[10]);
  EXPECT_EQ(&Form1Control("Label4"), &kForm1Controls[0]);
  EXPECT_THROW(Form1Control("Label8"), std::out_of_range);
  // Differs from an existing name only in its first letter's case, so the lookup has to be
  // case-sensitive.
  EXPECT_THROW(Form1Control("memo1"), std::out_of_range);
}

}  // namespace
}  // namespace lumetra::layout
