#include "shell_win/form.hpp"
#include "shell_win/log_and_fresh_copy.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/charset_windows.hpp"
#include "shell_common/form_layout.hpp"
#include "support/queue_lines_script.hpp"

namespace lumetra::win {
namespace {

std::wstring Text(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The control's place in the form's client area.
POINT PlaceOf(HWND control, HWND form) {
  RECT rect{};
  GetWindowRect(control, &rect);
  POINT corner{rect.left, rect.top};
  ScreenToClient(form, &corner);
  return corner;
}

// A form on a free port of the loopback address; its log is never written.
FormConfig Config() {
  FormConfig config;
  config.relay.address = "127.0.0.1";
  config.relay.upstream_base = "http://127.0.0.1";
  config.log_path = L"log.txt";
  return config;
}

class FormDesignTest : public ::testing::Test {
 protected:
  FormDesignTest() : form_(Config(), ui_, relay_) {
    window_ = FindWindowW(L"TForm1", L"Quorvex Lumetra");
    // Wine makes windows only on a display: the Windows tests run under xvfb-run.
    EXPECT_NE(window_, nullptr) << "no window: is there a display?";
  }
  HWND Find(const wchar_t* kind, const wchar_t* text) { return FindWindowExW(window_, nullptr, kind, text); }
  // An edit control keeps its text to itself: it is found by its place.
  HWND FindAt(const wchar_t* kind, int left, int top) {
    for (HWND control = FindWindowExW(window_, nullptr, kind, nullptr); control != nullptr;
         control = FindWindowExW(window_, control, kind, nullptr)) {
      const POINT place = PlaceOf(control, window_);
      if (place.x == left && place.y == top) return control;
    }
    return nullptr;
  }

  // `length` at 96 dpi, as the form lays it out on this screen.
  int Scaled(int length) const { return MulDiv(length, form_.Dpi(), 96); }

  WinUiThread ui_;
  LogAndFreshCopy files_{Config().log_path};
  ProgramRelay relay_{Config().relay, files_};
  TForm1 form_;  // built, not started: no server, no tray icon
  HWND window_ = nullptr;
};

// The density the form lays itself out for is the system's; the Windows run
// at 150 % (LogPixels 144) names it in LUMETRA_EXPECTED_DPI.
TEST_F(FormDesignTest, LaidOutForTheScreensDensity) {
  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(form_.Dpi(), GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  const char* expected = std::getenv("LUMETRA_EXPECTED_DPI");
  EXPECT_EQ(form_.Dpi(), expected != nullptr ? std::atoi(expected) : 96);
}

TEST_F(FormDesignTest, StripOf362By26AtTopLeftWithoutMaximiseOrSizingBorder) {
  ASSERT_NE(window_, nullptr);
  RECT client{};
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right - client.left, Scaled(layout::kClientWidth));  // 543 x 39 at 150 %
  EXPECT_EQ(client.bottom - client.top, Scaled(layout::kClientHeight));
  RECT frame{};
  GetWindowRect(window_, &frame);
  EXPECT_EQ(frame.left, 0) << "the frame starts at the screen's top left";
  EXPECT_EQ(frame.top, 0);
  const LONG style = GetWindowLongW(window_, GWL_STYLE);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(IsWindowVisible(window_));  // until start-up has decided
}

// Every control of the layout table is found at its place, of its kind, with
// its text and size, shown or hidden as the table says.
TEST_F(FormDesignTest, EveryControlIsBuiltAsTheLayoutTableSays) {
  for (const layout::Control& c : layout::kForm1Controls) {
    SCOPED_TRACE(c.name);
    const wchar_t* kind = c.kind == layout::ControlKind::kLabel    ? L"STATIC"
                          : c.kind == layout::ControlKind::kButton ? L"BUTTON"
                                                                   : L"EDIT";
    const HWND control = FindAt(kind, Scaled(c.left), Scaled(c.top));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Text(control), net::Widen(c.text));
    EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0, c.visible);
    if (c.kind == layout::ControlKind::kLabel) continue;  // sized to its text
    RECT rect{};
    GetWindowRect(control, &rect);
    EXPECT_EQ(rect.right - rect.left, Scaled(c.width));
    EXPECT_EQ(rect.bottom - rect.top, Scaled(c.height));
    if (c.kind == layout::ControlKind::kMemo) {
      EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & ES_READONLY) != 0, c.read_only);
    }
  }
}

TEST_F(FormDesignTest, TextsInTahoma8) {
  LOGFONTW font{};
  const auto handle = reinterpret_cast<HFONT>(SendMessageW(Find(L"BUTTON", L"выйти"), WM_GETFONT, 0, 0));
  ASSERT_NE(handle, nullptr);
  GetObjectW(handle, sizeof font, &font);
  EXPECT_EQ(std::wstring(font.lfFaceName), L"Tahoma");
  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(font.lfHeight, -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72));
  ReleaseDC(nullptr, screen);
}

TEST_F(FormDesignTest, StatusViewFillsItsLabelsAndTheHiddenQueue) {
  form_.ShowServerStatus();
  EXPECT_NE(Find(L"STATIC", L"Выключен"), nullptr);  // not started
  form_.ShowActiveDownloads(3);
  form_.ShowBufferCount(12);
  const HWND active = Find(L"STATIC", L"3");
  const HWND buffered = Find(L"STATIC", L"12");
  ASSERT_NE(active, nullptr);
  ASSERT_NE(buffered, nullptr);
  EXPECT_EQ(PlaceOf(active, window_).x, Scaled(187));
  EXPECT_EQ(PlaceOf(buffered, window_).x, Scaled(274));
  form_.ChangePendingQueue({{}, {"http://127.0.0.1/a?1", "http://127.0.0.1/b?2"}});
  const HWND memo1 = FindAt(L"EDIT", Scaled(24), Scaled(336));
  ASSERT_NE(memo1, nullptr);
  EXPECT_EQ(Text(memo1), L"http://127.0.0.1/a?1\r\nhttp://127.0.0.1/b?2");
  EXPECT_EQ(GetWindowLongW(memo1, GWL_STYLE) & ES_READONLY, ES_READONLY);
}

// Memo1 follows the queue change by change (lines join at the end, go from
// anywhere, all go at once), past the 32,767 characters an edit control
// takes by default: the box shows exactly the queue's lines after each.
TEST_F(FormDesignTest, Memo1ShowsTheQueueAfterEveryChange) {
  const HWND memo1 = FindAt(L"EDIT", Scaled(24), Scaled(336));
  ASSERT_NE(memo1, nullptr);
  std::vector<std::string> lines_shown;
  auto joined = [](const std::vector<std::string>& lines) {
    std::wstring text;
    for (const std::string& line : lines) {
      if (&line != &lines.front()) text += L"\r\n";
      text += net::Widen(line);
    }
    return text;
  };
  int step = 0;
  for (const testing::QueueLinesStep& next : testing::QueueLinesScript(1216, 400)) {
    form_.ChangePendingQueue(next.change);
    ASSERT_EQ(Text(memo1), joined(next.lines_after)) << "after step " << step;
    lines_shown = next.lines_after;
    ++step;
  }
  const std::vector<std::string> long_lines(2, std::string(40'000, 'q'));
  form_.ChangePendingQueue({{}, long_lines});
  lines_shown.insert(lines_shown.end(), long_lines.begin(), long_lines.end());
  EXPECT_TRUE(Text(memo1) == joined(lines_shown));  // not EXPECT_EQ: a mismatch would print 80,000 characters
}

// The widest text each label can take ends before the next control starts,
// at any density: "Выключен", hundreds of downloads, a full buffer.
TEST_F(FormDesignTest, LongestTextsFitBesideTheirNeighbours) {
  form_.ShowServerStatus();  // not started: "Выключен", the longer of the two
  form_.ShowActiveDownloads(999);
  form_.ShowBufferCount(90);
  auto edges = [this](const wchar_t* kind, const wchar_t* text) {
    const HWND control = Find(kind, text);
    EXPECT_NE(control, nullptr) << text;
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  const struct {
    const wchar_t* text;
    const wchar_t* next_kind;
    const wchar_t* next_text;
  } neighbours[] = {
      {L"Выключен", L"STATIC", L"Потоков на закачку"},
      {L"Потоков на закачку", L"STATIC", L"999"},
      {L"999", L"STATIC", L"В буфере"},
      {L"В буфере", L"STATIC", L"90"},
      {L"90", L"BUTTON", L"выйти"},
  };
  RECT client{};
  GetClientRect(window_, &client);
  for (const auto& n : neighbours) {
    const RECT label = edges(L"STATIC", n.text);
    EXPECT_LT(label.right, edges(n.next_kind, n.next_text).left) << n.text;
    EXPECT_LE(label.bottom, client.bottom) << n.text;
    EXPECT_GT(label.right - label.left, 0) << n.text;
  }
}

}  // namespace
}  // namespace lumetra::win
