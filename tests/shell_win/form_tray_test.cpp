// Form1's icons and its tray icon: the sizes the system asks for, and the
// icon kept in the tray when Explorer announces a new taskbar.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "shell_win/form.hpp"
#include "shell_win/log_and_fresh_copy.hpp"

namespace lumetra::win {
namespace {

// Width and height of an icon's image.
SIZE IconSize(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // A monochrome icon's mask holds its two halves one above the other.
  return {bitmap.bmWidth, info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

class FormTrayTest : public ::testing::Test {
 protected:
  FormTrayTest()
      : folder_(std::filesystem::temp_directory_path() / ("lumetra-tray-" + std::to_string(GetCurrentProcessId()))) {
    std::filesystem::create_directories(folder_);
  }
  ~FormTrayTest() override { std::filesystem::remove_all(folder_); }

  FormConfig Config() const {
    FormConfig config;
    config.relay.address = "127.0.0.1";
    config.relay.upstream_base = "http://127.0.0.1";
    config.log_path = (folder_ / "log.txt").wstring();
    return config;
  }

  const std::filesystem::path folder_;
  WinUiThread ui_;
  LogAndFreshCopy files_{Config().log_path};
  ProgramRelay relay_{Config().relay, files_};
};

TEST_F(FormTrayTest, TrayAndCaptionTakeTheSmallIconSizeTheTaskSwitcherTheLarge) {
  TForm1 form(Config(), ui_, relay_);
  const HWND window = FindWindowW(L"TForm1", L"Quorvex Lumetra");
  ASSERT_NE(window, nullptr);
  const SIZE small{GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)};
  const SIZE large{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
  const struct {
    const char* use;
    HICON icon;
    SIZE expected;
  } icons[] = {
      {"tray", form.TrayIconImage(), small},
      {"caption", reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM)), small},
      {"task switcher", reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON)), large},
  };
  for (const auto& i : icons) {
    const SIZE size = IconSize(i.icon);
    EXPECT_EQ(size.cx, i.expected.cx) << i.use;
    EXPECT_EQ(size.cy, i.expected.cy) << i.use;
  }
#if defined(LUMETRA_EXPECT_ICON)
  // The program's own icon, not the system's stand-in.
  EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
#endif
}

// Explorer sends "TaskbarCreated" when it starts again (its icons gone) and
// at times with the icon still there: either way the program stays in the
// tray, its window hidden.
TEST_F(FormTrayTest, TaskbarCreatedLeavesTheProgramInTheTray) {
  TForm1 form(Config(), ui_, relay_);
  ASSERT_EQ(form.FormCreate(), TForm1::StartupOutcome::kInTray);
  const HWND window = FindWindowW(L"TForm1", L"Quorvex Lumetra");
  ASSERT_NE(window, nullptr);
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(IsIconic(window));
  // The icon is in the tray: it can be brought up to date.
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = 1;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &icon));
}

}  // namespace
}  // namespace lumetra::win
