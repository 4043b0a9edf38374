// Replacing an existing archive (Yes to the overwrite question) with the ZIP and LZH drivers
// against a recording binding that writes into the archive's place as an archiver would: the old
// archive is out of the way but kept while the archiver runs, and afterwards either the new
// archive alone is left or, after a failure, the old one byte for byte, before the failure is told.
// The set-aside copy stays out of the folders the archiver reads, and a crash in the archiver, a
// success that wrote nothing and a copy held open by another program all leave the user with the
// old archive and know where it is.
#include <functional>

#include "driver_test_support.h"
#include "drivers/Lhaapi.h"
#include "drivers/ReplacedArchive.h"
#include "drivers/Zipapi.h"
#include "tests/tool/ToolTest.h"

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
    out[fd.cFileName] = {ReadAll(L"\\\\?\\" + folder + L"\\" + fd.cFileName),
                         (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0};
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

// At each command entry: notes the files of `folder` (and of `inner`, when set), writes "new"
// (or, failing, "partial") where the archive goes, and returns the result chosen for the entry.
// `writeNothing`: returns its result without writing; `holdOpen`: opens that file, as another
// program would, without letting it be moved or deleted, until the test closes it; `crash`:
// raises an access violation once it has written.
class WritingDlls : public RecordingDlls {
 public:
  std::wstring folder, inner, archive;
  std::vector<Listing> atCall, innerAtCall;
  bool writeNothing = false, crash = false;
  std::wstring holdOpen;
  HANDLE held = INVALID_HANDLE_VALUE;
  ~WritingDlls() { Release(); }
  void Release() {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }
  int32_t Zip(HWND w, const std::string& c, char* o, uint32_t s) override { return Write("Zip", w, c, o, s); }
  int32_t Unlha(HWND w, const std::string& c, char* o, uint32_t s) override { return Write("Unlha", w, c, o, s); }

 private:
  int32_t Write(const char* entry, HWND w, const std::string& c, char* o, uint32_t s) {
    atCall.push_back(List(folder));
    if (!inner.empty()) innerAtCall.push_back(List(inner));
    const int32_t r = std::string(entry) == "Zip" ? RecordingDlls::Zip(w, c, o, s) : RecordingDlls::Unlha(w, c, o, s);
    if (!holdOpen.empty())
      held = CreateFileW(holdOpen.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    if (writeNothing) return r;
    HANDLE h = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string data = r == 0 ? "new" : "partial";
    DWORD written = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
    if (crash) RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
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
  EXPECT_EQ(SetAsideName(L"C:\\data", L"C:\\data\\report.zip", 1), L"C:\\data\\report.zip.~1");
  EXPECT_EQ(SetAsideName(L"C:", L"C:\\data\\src\\x.lzh", 12), L"C:\\x.lzh.~12");
}

TEST(SetAsideFolder, OutsideEverySourceFolderThatHoldsTheArchive) {
  struct Case {
    const wchar_t* archive;
    std::vector<std::wstring> sources;
    const wchar_t* want;
  } cases[] = {
      {L"C:\\data\\report.zip", {L"C:\\data\\report.txt"}, L"C:\\data"},
      {L"C:\\data\\photos.zip", {L"C:\\data\\photos"}, L"C:\\data"},
      // the destination is the compressed folder itself, or a folder inside it
      {L"C:\\data\\photos\\photos.zip", {L"C:\\data\\photos"}, L"C:\\data"},
      {L"C:\\data\\photos\\out\\x.zip", {L"C:\\DATA\\Photos\\"}, L"C:\\DATA"},
      // a folder of a like name is no parent
      {L"C:\\data\\photos2\\x.zip", {L"C:\\data\\photos"}, L"C:\\data\\photos2"},
      // beside one source folder lies inside another
      {L"C:\\a\\b\\x.lzh", {L"C:\\a\\b", L"C:\\a"}, L"C:"},
      {L"\\\\srv\\share\\in\\x.zip", {L"\\\\srv\\share\\in"}, L"\\\\srv\\share"},
      // a whole drive: no place of it is outside
      {L"D:\\x.zip", {L"D:\\"}, L""},
      {L"D:\\sub\\x.zip", {L"D:"}, L""},
      {L"C:\\users\\x.zip", {L"C:"}, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(SetAsideFolder(c.archive, c.sources), c.want) << c.archive;
}

// The archive is written into the folder being compressed: while the archiver runs, the old
// archive is neither in that folder nor anywhere below it, but beside it.
TEST_F(ReplacedArchive, TheCopyOfAnArchiveInsideTheCompressedFolderIsBesideThatFolder) {
  const std::wstring src = tmp.Mkdir(L"src");
  tmp.Write(L"src\\a.txt", "a");
  TempFolder lists;
  struct Job {
    const char* what;
    const char* entry;
    const wchar_t* archive;
    std::function<void()> run;
  };
  const std::wstring dir = tmp.path() + L"\\";
  const Job jobs[] = {
      {"zip folder", "Zip", L"inside.zip", [&] { std::wstring p = src; ZipCompressFolder(p); }},
      {"lzh folder", "Unlha", L"inside.lzh", [&] { std::wstring p = src; LhaCompressFolder(p); }},
      {"zip list", "Zip", L"inside.zip",
       [&] {
         std::wstring first = src, list = lists.Write(L"rp.lst", "\"src\\\"\r\n");
         ZipCompressList(first, list);
       }},
      {"lzh list", "Unlha", L"inside.lzh",
       [&] {
         std::wstring first = src, list = lists.Write(L"rp.lst", A(L"\"" + dir + L"\" \"src\" -d1 \r\n"));
         LhaCompressList(first, list);
       }},
  };
  SetFields({.sameName = 0, .typedName = L"inside", .samePlace = 0, .typedFolder = src});
  writing.inner = src;
  for (const Job& j : jobs) {
    for (int32_t result : {0, 1}) {
      SCOPED_TRACE(std::string(j.what) + " " + std::to_string(result));
      tmp.Write(std::wstring(L"src\\") + j.archive, "old");
      writing.archive = src + L"\\" + j.archive;
      writing.atCall.clear();
      writing.innerAtCall.clear();
      writing.results[j.entry] = result;
      watchingUi.boxAnswers = {IDYES};
      j.run();
      ASSERT_EQ(writing.innerAtCall.size(), 1u);
      EXPECT_EQ(writing.innerAtCall[0], (Listing{{L"a.txt", {"a"}}}));
      EXPECT_EQ(writing.atCall[0], (Listing{{std::wstring(j.archive) + L".~1", {"old", true}}}));
      EXPECT_EQ(List(src), (Listing{{L"a.txt", {"a"}}, {j.archive, {result == 0 ? "new" : "old"}}}));
      EXPECT_EQ(List(tmp.path()), Listing{});
      DeleteFileW(writing.archive.c_str());
    }
  }
}

// What the archiver leaves decides, not its result alone; a copy that cannot be put back or
// removed stays, shown again, and the user is told where it is.
TEST_F(ReplacedArchive, ACopyThatCannotBeSettledIsNamedToTheUser) {
  struct Case {
    const char* what;
    int32_t result;
    bool writeNothing, holdOpen;
    Listing want;  // the folder afterwards
    std::vector<std::wstring> boxes;  // after the question
  };
  const std::wstring archive = tmp / L"report.zip", aside = archive + L".~1";
  const std::wstring failed = L"圧縮に失敗しました。Error Code:0x";
  const std::wstring where = L"\r\n元の書庫は次の場所にあります。\r\n" + aside;
  const Case cases[] = {
      {"0, nothing written", 0, true, false, {{L"report.zip", {"old"}}}, {failed + L"0"}},
      {"failed, copy held open", 0x8006, false, true,
       {{L"report.zip", {"partial"}}, {L"report.zip.~1", {"old"}}},
       {archive + L"を元に戻せませんでした。" + where, failed + L"8006"}},
      {"0, copy held open", 0, false, true,
       {{L"report.zip", {"new"}}, {L"report.zip.~1", {"old"}}},
       {L"新しい書庫は作成しましたが、元の書庫を削除できませんでした。" + where}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring source = tmp.Write(L"report.txt", "source");
    tmp.Write(L"report.zip", "old");
    writing.archive = archive;
    writing.results["Zip"] = c.result;
    writing.writeNothing = c.writeNothing;
    writing.holdOpen = c.holdOpen ? aside : L"";
    watchingUi.boxes.clear();
    watchingUi.boxAnswers = {IDYES};
    ZipCompressFile(source);
    writing.Release();
    Listing want = c.want;
    want[L"report.txt"] = {"source"};
    EXPECT_EQ(List(tmp.path()), want);
    std::vector<std::wstring> boxes;
    for (size_t i = 1; i < watchingUi.boxes.size(); ++i) boxes.push_back(watchingUi.boxes[i].text);
    EXPECT_EQ(boxes, c.boxes);
    DeleteFileW(aside.c_str());
    DeleteFileW(archive.c_str());
  }
}

// Archive paths of 257 to 259 characters: their set-aside names pass MAX_PATH.
TEST_F(ReplacedArchive, LongArchivePaths) {
  const std::wstring folder = tmp.Mkdir(std::wstring(200 - tmp.path().size() - 1, L'f'));
  ASSERT_EQ(folder.size(), 200u);
  writing.folder = folder;
  for (size_t length : {257u, 258u, 259u}) {
    for (int32_t result : {0, 1}) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(result));
      const std::wstring stem(length - folder.size() - 1 - 4, L'r');
      std::wstring source = folder + L"\\" + stem + L".txt";
      const std::wstring archive = folder + L"\\" + stem + L".zip";
      ASSERT_EQ(archive.size(), length);
      tool_test::WriteBytes(source, "source");
      tool_test::WriteBytes(archive, "old");
      writing.archive = archive;
      writing.atCall.clear();
      writing.results["Zip"] = result;
      watchingUi.boxAnswers = {IDYES};
      ZipCompressFile(source);
      ASSERT_EQ(writing.atCall.size(), 1u);
      EXPECT_EQ(writing.atCall[0].count(stem + L".zip.~1"), 1u);
      EXPECT_EQ(List(folder), (Listing{{stem + L".txt", {"source"}}, {stem + L".zip", {result == 0 ? "new" : "old"}}}));
      DeleteFileW(archive.c_str());
      DeleteFileW(source.c_str());
    }
  }
}

// The archiver crashes with an access violation: the process ends, and the old archive is back
// under its name. The death test runs this body again in a child process; both use one folder.
TEST_F(ReplacedArchive, ACrashInTheArchiverPutsTheOldArchiveBack) {
  wchar_t inherited[MAX_PATH] = {};
  std::wstring folder = tmp.path();
  if (GetEnvironmentVariableW(L"TEBROKU_CRASH_FOLDER", inherited, MAX_PATH) > 0)
    folder = inherited;
  else
    SetEnvironmentVariableW(L"TEBROKU_CRASH_FOLDER", folder.c_str());
  std::wstring source = folder + L"\\report.txt";
  tool_test::WriteBytes(source, "source");
  tool_test::WriteBytes(folder + L"\\report.lzh", "old");
  writing.folder = folder;
  writing.archive = folder + L"\\report.lzh";
  writing.crash = true;
  watchingUi.boxAnswers = {IDYES};
  EXPECT_EXIT(LhaCompressFile(source),
              [](int status) { return static_cast<DWORD>(status) == EXCEPTION_ACCESS_VIOLATION; }, "");
  SetEnvironmentVariableW(L"TEBROKU_CRASH_FOLDER", nullptr);
  EXPECT_EQ(List(folder), (Listing{{L"report.txt", {"source"}}, {L"report.lzh", {"old"}}}));
}

}  // namespace
