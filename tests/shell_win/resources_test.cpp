// The program file carries its icon, its manifest and its version information.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace {

class WinResourcesTest : public ::testing::Test {
 protected:
  WinResourcesTest() : program_(LoadLibraryExW(LUMETRA_WINDOWS_EXECUTABLE, nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~WinResourcesTest() override {
    if (program_ != nullptr) FreeLibrary(program_);
  }

  // The bytes of resource `id` of `type`; empty when there is none.
  std::string Resource(WORD id, WORD type) const {
    const HRSRC found = FindResourceW(program_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(program_, found)));
    return bytes != nullptr ? std::string(bytes, SizeofResource(program_, found)) : std::string();
  }

  const HMODULE program_;
};

TEST_F(WinResourcesTest, ProgramCarriesItsVersion) {
  ASSERT_NE(program_, nullptr) << GetLastError();
  EXPECT_FALSE(Resource(VS_VERSION_INFO, 16).empty());  // RT_VERSION
}

// Common controls 6, Windows 7 to 11 by their compatibility ids, the
// system's density, and no elevation.
TEST_F(WinResourcesTest, ManifestAsksForCommonControls6TheSupportedSystemsAndDpiAwareness) {
  ASSERT_NE(program_, nullptr) << GetLastError();
  const std::string manifest = Resource(1, 24);  // CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  for (const char* part : {
           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
           R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>)",
           R"(level="asInvoker")",
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

#if defined(LUMETRA_EXPECT_ICON)
// Resource 1, which Form1 and its tray icon load: 16, 20, 24, 32 and 48
// pixels (the tray's sizes at 100, 125 and 150 % among them), each
// in 256 colours and in 32-bit colour, as the directory says and as each
// image's own header says.
TEST_F(WinResourcesTest, IconHoldsEverySizeWindowsAsksForIn256ColoursAndIn32Bit) {
  ASSERT_NE(program_, nullptr) << GetLastError();
  const std::string group = Resource(1, 14);  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  const auto word = [](const std::string& bytes, size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  const unsigned count = word(group, 4);
  ASSERT_EQ(group.size(), 6u + 14u * count);  // the directory, then 14 bytes an image
  std::set<std::pair<unsigned, unsigned>> images;  // size, bits per pixel
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = 6 + 14 * i;
    const unsigned width = static_cast<unsigned char>(group[entry]);
    const unsigned height = static_cast<unsigned char>(group[entry + 1]);
    const unsigned bits = word(group, entry + 6);
    EXPECT_EQ(width, height);
    images.insert({width, bits});
    const std::string image = Resource(static_cast<WORD>(word(group, entry + 12)), 3);  // RT_ICON
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << width << " px, " << bits << " bits";
    BITMAPINFOHEADER header{};
    std::copy(image.begin(), image.begin() + sizeof header, reinterpret_cast<char*>(&header));
    EXPECT_EQ(header.biWidth, static_cast<LONG>(width));
    EXPECT_EQ(header.biHeight, static_cast<LONG>(2 * height));  // colours, then the mask
    EXPECT_EQ(header.biBitCount, bits);
  }
  EXPECT_EQ(images, (std::set<std::pair<unsigned, unsigned>>{
                        {16, 8}, {16, 32}, {20, 8}, {20, 32}, {24, 8}, {24, 32}, {32, 8}, {32, 32}, {48, 8}, {48, 32}}));
}
#endif

}  // namespace
