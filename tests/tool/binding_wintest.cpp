// The real DLL search (SearchPathA with its 255-character buffer) and the real binding
// (LoadLibrary of the found path, every entry resolved) against the stand-in DLLs.
#include <cstdlib>

#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

// A Unix path from the build (the stand-in DLLs) as Wine shows it.
std::wstring FromBuild(const char* variable) {
  const char* p = std::getenv(variable);
  if (!p || !*p) return L"";
  std::wstring w = L"Z:";
  for (const char* c = p; *c; ++c) w += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return w;
}

class RealBindingTest : public ToolTest {
 protected:
  void SetUp() override {
    ResetProgram();  // the real search and binding
    GetCurrentDirectoryW(MAX_PATH, before_);
  }
  void TearDown() override {
    SetCurrentDirectoryW(before_);
    ResetProgram();
  }
  wchar_t before_[MAX_PATH];
};

TEST_F(RealBindingTest, SearchFindsInTheCurrentFolderAndReportsTheLength) {
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  WriteBytes(folder / L"TBKFIND1.DLL", "x");
  std::string found;
  DWORD n = CurrentDllSearch().Search("TBKFIND1.DLL", found);
  EXPECT_EQ(n, found.size());
  EXPECT_EQ(found, Narrow(folder / L"TBKFIND1.DLL"));
  EXPECT_EQ(CurrentDllSearch().Search("TBKFIND2.DLL", found), 0u);
  EXPECT_EQ(found, "");
}

TEST_F(RealBindingTest, PathLongerThanTheBufferStillCountsAsFound) {
  // A found path of 257 characters: over the buffer, within what the system's paths allow.
  std::wstring deep = folder.path();
  while (deep.size() < 241) {
    deep += L"\\" + std::wstring(std::min<size_t>(40, 240 - deep.size()), L'd');
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  ASSERT_EQ(deep.size(), 241u);
  ASSERT_TRUE(SetCurrentDirectoryW(deep.c_str()));
  WriteBytes(deep + L"\\TBKLONGNAME.DLL", "x");
  std::string found;
  DWORD n = CurrentDllSearch().Search("TBKLONGNAME.DLL", found);
  EXPECT_GE(n, 255u);
  EXPECT_EQ(found, Narrow(deep + L"\\TBKLONGNAME.DLL"));
  EXPECT_GE(found.size(), 255u);
}

TEST_F(RealBindingTest, LoadsWorkingDllsAndRefusesBrokenOnes) {
  std::wstring standin = FromBuild("TEBROKU_STANDIN_DLL");
  std::wstring partial = FromBuild("TEBROKU_STANDIN_PARTIAL_DLL");
  ASSERT_FALSE(standin.empty() || partial.empty()) << "stand-in DLLs not built";
  ASSERT_TRUE(CopyFileW(standin.c_str(), (folder / L"TEV.DLL").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(partial.c_str(), (folder / L"7-ZIP32.DLL").c_str(), FALSE));
  WriteBytes(folder / L"UNLHA32.DLL", "this is no DLL");
  std::unique_ptr<ArchiverDlls> own = MakeRealDlls();  // other tests may have loaded the shared one
  ArchiverDlls& dlls = *own;

  EXPECT_FALSE(dlls.Load(ArchiverDll::Unlha, Narrow(folder / L"UNLHA32.DLL")));
  EXPECT_FALSE(dlls.Load(ArchiverDll::SevenZip, Narrow(folder / L"7-ZIP32.DLL")));
  EXPECT_FALSE(dlls.Load(ArchiverDll::Zip, Narrow(folder / L"ZIP32J.DLL")));  // not there
  ASSERT_TRUE(dlls.Load(ArchiverDll::Tev, Narrow(folder / L"TEV.DLL")));
  EXPECT_TRUE(dlls.Loaded(ArchiverDll::Tev));
  EXPECT_FALSE(dlls.Loaded(ArchiverDll::SevenZip));

  EXPECT_EQ(dlls.TevGetVersion(), 100);
  EXPECT_EQ(dlls.Tevmain("a \"C:\\x.tev\" \"C:\\\" \"y\"", nullptr), 1);
  std::string log = ReadBytes(folder / L"standin.log");
  EXPECT_NE(log.find("TEV.DLL TevGetVersion \r\nTEV.DLL Tevmain a \"C:\\x.tev\" \"C:\\\" \"y\"\r\n"),
            std::string::npos)
      << log;
  // Entries of a DLL that is not loaded call nothing and fail.
  char out[8] = "       ";
  EXPECT_EQ(dlls.SevenZip(nullptr, "x", out, 7), -1);
  EXPECT_EQ(dlls.SevenZipCheckArchive("C:\\a.zip", 1), 0);
  EXPECT_EQ(dlls.UnlhaGetVersion(), 0);
}

}  // namespace
}  // namespace tool_test
