// The 7-Zip extraction driver against a recording binding: the exact command, the listing of the
// destination and the folder it creates, the output buffer, the failure message.
#include "driver_test_support.h"
#include "drivers/SevenZipapi.h"

namespace {

using namespace driver_test;

class SevenZipDriver : public DriverTest {
 protected:
  // The driver lists the destination when no new folder is asked for, so those tests need folders
  // that really exist.
  TempFolder tmp;
};

TEST_F(SevenZipDriver, NewFolderHasNoTrailingSeparatorAndIsNotCreated) {
  // With the last value at 1 the base name is appended to the destination. C:\data\photos need not
  // exist: the path goes into the -o switch and the driver shows no box.
  SetFields({1, L"", 1, L"", 1});
  std::wstring path = L"C:\\data\\photos.zip";
  SevenZipExtract(path);
  const RecordingDlls::Call& c = OnlyCall("SevenZip");
  EXPECT_EQ(c.text, "x \"C:\\data\\photos.zip\" \"-oC:\\data\\photos\" *.*");
  EXPECT_EQ(c.window, Main.hWnd());
  EXPECT_FALSE(c.outputNull);
  // The DLL gets a writable buffer of 32767 characters that is filled with blanks before the call,
  // not with zeros.
  EXPECT_EQ(c.size, 32767u);
  EXPECT_EQ(c.output, std::string(32767, ' '));

  // OnlyCall accepts exactly one recorded call, so the first must go. The reference c is dead from
  // here on.
  dlls.calls.clear();
  SetFields({1, L"", 0, L"D:\\out\\", 1});
  SevenZipExtract(path);
  EXPECT_EQ(OnlyCall("SevenZip").text, "x \"C:\\data\\photos.zip\" \"-oD:\\out\\\\photos\" *.*");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SevenZipDriver, ExistingDestinationIsUsedAsItIs) {
  std::wstring archive = tmp.Write(L"photos.zip", "PK");
  tmp.Mkdir(L"out");
  const struct {
    Fields fields;
    std::wstring output;
  } cases[] = {
      {{1, L"", 1, L""}, tmp.path() + L"\\"},                         // beside the archive
      {{1, L"", 0, tmp / L"out"}, tmp / L"out\\"},                    // an empty folder: its "."
      {{1, L"", 0, tmp / L"out\\"}, tmp / L"out\\\\"},                // D:\out\ becomes D:\out\\ .
      {{1, L"", 0, L"C:\\"}, L"C:\\"},                                // a drive root that holds something
      {{1, L"", 0, L"C:"}, L"C:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.output));
    dlls.calls.clear();
    SetFields(c.fields);
    std::wstring path = archive;
    SevenZipExtract(path);
    EXPECT_EQ(OnlyCall("SevenZip").text, A(L"x \"" + archive + L"\" \"-o" + c.output + L"\" *.*"));
    // Without the new-folder option nothing named after the archive may appear. For C: this looks
    // in the current directory of that drive.
    EXPECT_FALSE(Exists(c.output + L"photos"));
  }
  EXPECT_TRUE(ui.boxes.empty());
}

// A destination that yields nothing when listed: the driver makes destination + base name, or
// says it cannot and calls nothing.
TEST_F(SevenZipDriver, DestinationThatYieldsNothing) {
  std::wstring archive = tmp.Write(L"photos.zip", "PK");
  // The parent "missing" does not exist either, so creating missing\photos fails, and the driver
  // must not leave the parent behind.
  SetFields({1, L"", 0, tmp / L"missing"});
  SevenZipExtract(archive);
  EXPECT_TRUE(dlls.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
  EXPECT_EQ(ui.boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
  EXPECT_EQ(ui.boxes[0].text, tmp / L"missing\\photos" + L"\r\n解凍先フォルダを作成できませんでした。");
  EXPECT_FALSE(Exists(tmp / L"missing"));
}

TEST_F(SevenZipDriver, FailureCarriesTheProductTitle) {
  // The new-folder option keeps the listing of the destination out of this test, so the DLL's
  // result alone brings up the box.
  SetFields({1, L"", 1, L"", 1});
  // Any nonzero value here is a failure, shown as unsigned 32-bit hexadecimal: -32767 becomes
  // FFFF8001.
  const std::pair<int32_t, std::wstring> cases[] = {
      {2, L"2"}, {0x800A, L"800A"}, {-1, L"FFFFFFFF"}, {-32767, L"FFFF8001"}, {INT32_MIN, L"80000000"}};
  for (const auto& [code, hex] : cases) {
    ui.boxes.clear();
    dlls.results["SevenZip"] = code;
    std::wstring path = L"C:\\data\\photos.zip";
    SevenZipExtract(path);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"解凍に失敗しました。Error Code:0x" + hex);
    EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
    EXPECT_EQ(ui.boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
  }
}

TEST_F(SevenZipDriver, PathsAreUsedAsTheCodePageGivesThemBack) {
  SetFields({1, L"", 1, L"", 1});
  // The Japanese folder name survives the conversion and each é turns into a question mark, so the
  // code page must be a Japanese one.
  std::wstring path = L"C:\\データ\\r\u00e9sum\u00e9.zip";
  SevenZipExtract(path);
  EXPECT_EQ(path, L"C:\\データ\\r?sum?.zip");
  // The new folder takes its name from the converted path, so the question marks show up in the -o
  // switch too.
  EXPECT_EQ(OnlyCall("SevenZip").text, A(L"x \"C:\\データ\\r?sum?.zip\" \"-oC:\\データ\\r?sum?\" *.*"));
}

}  // namespace
