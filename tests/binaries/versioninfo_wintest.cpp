// Every binary the package ships carries a VERSIONINFO resource: the product name, a description
// in Japanese, its own file name and the program's one version number, read back with the version
// API as Explorer's property page reads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/VersionNumber.h"
#include "tests/common/test_files.h"

namespace {

std::wstring Wide(const char* s) {
  std::wstring w;
  for (; *s; ++s) w += static_cast<wchar_t>(*s);
  return w;
}

struct Resource {
  std::vector<BYTE> data;
  const VS_FIXEDFILEINFO* fixed = nullptr;
  std::wstring Text(const wchar_t* name) const {
    void* p = nullptr;
    UINT n = 0;
    std::wstring key = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
    if (!VerQueryValueW(data.data(), key.c_str(), &p, &n) || !p) return L"<none>";
    return static_cast<const wchar_t*>(p);
  }
};

bool Read(const std::wstring& file, Resource* r) {
  DWORD unused = 0, size = GetFileVersionInfoSizeW(file.c_str(), &unused);
  if (!size) return false;
  r->data.resize(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, r->data.data())) return false;
  void* p = nullptr;
  UINT n = 0;
  if (!VerQueryValueW(r->data.data(), L"\\", &p, &n) || n < sizeof(VS_FIXEDFILEINFO)) return false;
  r->fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
  return true;
}

TEST(VersionInfo, EveryShippedBinaryNamesTheProductAndTheOneVersion) {
  const wchar_t* const files[] = {L"tebroku.exe", L"ZIP32J.DLL", L"ZIP32.DLL", L"IZIP32J.DLL",
                                  L"7-ZIP32.DLL", L"UNLHA32.DLL", L"TEV.DLL"};
  const DWORD version = MAKELONG(TEBROKU_VERSION_MINOR, TEBROKU_VERSION_MAJOR);
  for (const wchar_t* name : files) {
    SCOPED_TRACE(testing::Message() << arc::PathToUtf8(name));
    Resource r;
    ASSERT_TRUE(Read((arc_test::BinDir() / name).wstring(), &r)) << "no VERSIONINFO";
    EXPECT_EQ(r.fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(r.fixed->dwFileVersionMS, version);
    EXPECT_EQ(r.fixed->dwProductVersionMS, version);
    EXPECT_EQ(r.fixed->dwFileType, name[0] == L't' ? DWORD{VFT_APP} : DWORD{VFT_DLL});
    EXPECT_EQ(r.Text(L"ProductName"), L"てぶろ～く");
    EXPECT_EQ(r.Text(L"FileVersion"), Wide(TEBROKU_VERSION_TEXT));
    EXPECT_EQ(r.Text(L"ProductVersion"), Wide(TEBROKU_VERSION_TEXT));
    EXPECT_EQ(r.Text(L"OriginalFilename"), name);
    // A Japanese description, not mangled into '?' on its way through the resource compiler.
    std::wstring d = r.Text(L"FileDescription");
    EXPECT_TRUE(std::any_of(d.begin(), d.end(), [](wchar_t c) { return c >= 0x3000; })) << arc::PathToUtf8(d);
    EXPECT_EQ(d.find(L'?'), std::wstring::npos);
    // The architecture, as the user tells the two builds apart (the test runs in the build it checks).
    EXPECT_TRUE(d.ends_with(sizeof(void*) == 8 ? L"（x64 版）" : L"（x86 版）")) << arc::PathToUtf8(d);
  }
}

}  // namespace
