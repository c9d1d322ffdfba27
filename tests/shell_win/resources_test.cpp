// The program file carries its icon and version information.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(WinResourcesTest, ProgramCarriesItsVersionAndIcon) {
  const HMODULE program = LoadLibraryExW(LUMETRA_WINDOWS_EXECUTABLE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr) << GetLastError();
  EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16)), nullptr);  // RT_VERSION
#if defined(LUMETRA_EXPECT_ICON)
  // Resource 1, which Form1 and its tray icon load.
  EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
#endif
  FreeLibrary(program);
}

}  // namespace
