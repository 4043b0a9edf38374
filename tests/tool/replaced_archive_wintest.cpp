// Replacing an existing archive (Yes to the overwrite question) with the ZIP and LZH drivers
// against a recording binding that writes into the archive's place as an archiver would: the old
// archive is out of the way but kept while the archiver runs, and afterwards either the new
// archive alone is left or, after a failure, the old one byte for byte, before the failure is told.
#include <functional>

#include "driver_test_support.h"
#include "drivers/Lhaapi.h"
#include "drivers/ReplacedArchive.h"
#include "drivers/Zipapi.h"

namespace {

using namespace driver_test;

// The files of a folder: name -> content, with the hidden ones marked.
struct Entry {
  std::string content;
  bool hidden = false;
  bool operator==(const Entry& o) const { return content == o.content && hidden == o.hidden; }
};
using Listing = std::map<std::wstring, Entry>;


Listing List(const std::wstring& folder) {
  Listing out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    out[fd.cFileName] = {ReadAll(folder + L"\\" + fd.cFileName),
                         (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0};
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

// At each command entry: notes the folder's files, writes "new" (or, failing, "partial") where
// the archive goes, and returns the result chosen for the entry.
class WritingDlls : public RecordingDlls {
 public:
  std::wstring folder, archive;
  std::vector<Listing> atCall;
  int32_t Zip(HWND w, const std::string& c, char* o, uint32_t s) override { return Write("Zip", w, c, o, s); }
  int32_t Unlha(HWND w, const std::string& c, char* o, uint32_t s) override { return Write("Unlha", w, c, o, s); }

 private:
  int32_t Write(const char* entry, HWND w, const std::string& c, char* o, uint32_t s) {
    atCall.push_back(List(folder));
    const int32_t r = std::string(entry) == "Zip" ? RecordingDlls::Zip(w, c, o, s) : RecordingDlls::Unlha(w, c, o, s);
    HANDLE h = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string data = r == 0 ? "new" : "partial";
    DWORD written = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
    return r;
  }
};

// Notes the folder's files whenever a box is shown.
class WatchingUi : public ScriptedUi {
 public:
  std::wstring folder;
  std::vector<Listing> atBox;
  int MsgBox(const std::wstring& text, const std::wstring& title, UINT flags) override {
    atBox.push_back(List(folder));
    return ScriptedUi::MsgBox(text, title, flags);
  }
};

class ReplacedArchive : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    for (ArchiverDll d : {ArchiverDll::Zip, ArchiverDll::Unlha}) writing.MarkLoaded(d);
    InstallDlls(&writing);
    binding = &writing;
    watchingUi.folder = writing.folder = tmp.path();
    InstallUi(&watchingUi);
    SetFields({});
  }
  WritingDlls writing;
  WatchingUi watchingUi;
  TempFolder tmp;
};

struct Driver {
  const char* entry;
  void (*compressFile)(std::wstring&);
  const wchar_t* ext;
};
const Driver kDrivers[] = {{"Zip", ZipCompressFile, L".zip"}, {"Unlha", LhaCompressFile, L".lzh"}};

TEST_F(ReplacedArchive, OldArchiveIsAsideDuringTheJobAndSettledByItsResult) {
  for (const Driver& d : kDrivers) {
    for (int32_t result : {0, 0x8006}) {
      SCOPED_TRACE(std::string(d.entry) + " " + std::to_string(result));
      const std::wstring name = std::wstring(L"report") + d.ext;
      const std::wstring aside = name + L".~1";
      std::wstring source = tmp.Write(L"report.txt", "source");
      const std::string old = std::string("old archive\0\xff", 13);
      tmp.Write(name, old);
      writing.archive = tmp / name;
      writing.atCall.clear();
      writing.results[d.entry] = result;
      watchingUi.atBox.clear();
      watchingUi.boxes.clear();
      watchingUi.boxAnswers = {IDYES};
      d.compressFile(source);

      ASSERT_EQ(writing.atCall.size(), 1u);
      // While the archiver runs, the old archive is hidden under its set-aside name only.
      EXPECT_EQ(writing.atCall[0], (Listing{{L"report.txt", {"source"}}, {aside, {old, true}}}));
      if (result == 0) {
        EXPECT_EQ(List(tmp.path()), (Listing{{L"report.txt", {"source"}}, {name, {"new"}}}));
        EXPECT_EQ(watchingUi.boxes.size(), 1u);  // the question only
      } else {
        const Listing restored{{L"report.txt", {"source"}}, {name, {old}}};
        EXPECT_EQ(List(tmp.path()), restored);
        ASSERT_EQ(watchingUi.boxes.size(), 2u);
        EXPECT_EQ(watchingUi.boxes[1].text, L"圧縮に失敗しました。Error Code:0x8006");
        // The old archive is back before the user reads of the failure.
        EXPECT_EQ(watchingUi.atBox[1], restored);
      }
      DeleteFileW((tmp / name).c_str());
    }
  }
}

// A set-aside copy that an interrupted job left behind is never touched: it may be the only copy
// of the user's old archive.
TEST_F(ReplacedArchive, ACopyLeftByAnEarlierJobIsLeftAlone) {
  for (const Driver& d : kDrivers) {
    for (int32_t result : {0, 1}) {
      SCOPED_TRACE(std::string(d.entry) + " " + std::to_string(result));
      const std::wstring name = std::wstring(L"report") + d.ext;
      std::wstring source = tmp.Write(L"report.txt", "source");
      tmp.Write(name, "old");
      tmp.Write(name + L".~1", "left over");
      writing.archive = tmp / name;
      writing.atCall.clear();
      writing.results[d.entry] = result;
      watchingUi.boxAnswers = {IDYES};
      d.compressFile(source);
      ASSERT_EQ(writing.atCall.size(), 1u);
      EXPECT_EQ(writing.atCall[0].at(name + L".~2"), (Entry{"old", true}));
      Listing want{{L"report.txt", {"source"}}, {name + L".~1", {"left over"}},
                   {name, {result == 0 ? "new" : "old"}}};
      EXPECT_EQ(List(tmp.path()), want);
      DeleteFileW((tmp / name).c_str());
      DeleteFileW((tmp / (name + L".~1")).c_str());
    }
  }
}

// No driver ever names an archive so that it could be a set-aside name.
TEST(SetAsideName, IsNoArchiveName) {
  EXPECT_EQ(SetAsideName(L"C:\\data\\report.zip", 1), L"C:\\data\\report.zip.~1");
  EXPECT_EQ(SetAsideName(L"C:\\data\\x.lzh", 12), L"C:\\data\\x.lzh.~12");
}

}  // namespace
