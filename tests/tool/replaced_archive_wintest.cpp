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
#include "drivers/SetAsideRecord.h"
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
// ends the process in that way once it has written.
enum class Crash { kNone, kAccess, kAbort, kTerminate, kStackOverflow, kFastFail, kOwnFilter, kWorkerThread, kKill };

LONG WINAPI ArchiversOwnFilter(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 0xDEAD);  // as some archivers end themselves
  return EXCEPTION_EXECUTE_HANDLER;
}

int Recurse(int n) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(n);
  return n == 0x7fffffff ? 0 : Recurse(n + 1) + pad[0];
}

DWORD WINAPI CrashingThread(LPVOID) {
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}

void CrashNow(Crash how) {
  switch (how) {
    case Crash::kNone:
      return;
    case Crash::kAccess:
      RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
      return;
    case Crash::kAbort:
      std::abort();
    case Crash::kTerminate:
      std::terminate();
    case Crash::kStackOverflow:
      Recurse(0);
      return;
    case Crash::kFastFail:
      asm volatile("movl $7, %%ecx; int $0x29" ::: "ecx");
      return;
    case Crash::kOwnFilter:
      SetUnhandledExceptionFilter(ArchiversOwnFilter);
      *static_cast<volatile int*>(nullptr) = 1;
      return;
    case Crash::kWorkerThread: {
      HANDLE t = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
      WaitForSingleObject(t, INFINITE);
      return;
    }
    case Crash::kKill:
      TerminateProcess(GetCurrentProcess(), 9);
  }
}

class WritingDlls : public RecordingDlls {
 public:
  std::wstring folder, inner, archive;
  std::vector<Listing> atCall, innerAtCall;
  bool writeNothing = false;
  Crash crash = Crash::kNone;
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
    if (writeNothing) {
      CrashNow(crash);
      return r;
    }
    HANDLE h = CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string data = r == 0 ? "new" : "partial";
    DWORD written = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
    CrashNow(crash);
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

// The records of set-aside copies in a folder of one test's own while it lives (the test program
// names one for every test; a child of a death test inherits it).
class RecordsIn {
 public:
  explicit RecordsIn(const std::wstring& folder) {
    CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t old[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"TEBROKU_RECORD_FOLDER", old, MAX_PATH) > 0) old_ = old;
    SetEnvironmentVariableW(L"TEBROKU_RECORD_FOLDER", folder.c_str());
  }
  ~RecordsIn() { SetEnvironmentVariableW(L"TEBROKU_RECORD_FOLDER", old_.empty() ? nullptr : old_.c_str()); }

 private:
  std::wstring old_;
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

// The drive letter the test set-up maps to a folder of another drive ("" without one).
struct MappedDrive {
  std::wstring drive, folder;
  MappedDrive() {
    wchar_t d[16] = {}, f[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"TEBROKU_MAPPED_DRIVE", d, 16) && GetEnvironmentVariableW(L"TEBROKU_MAPPED_FOLDER", f, MAX_PATH)) {
      drive = d;
      folder = f;
    }
  }
};

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  const auto id = [](std::wstring p) {
    if (p.size() == 2 && p[1] == L':') p += L'\\';
    BY_HANDLE_FILE_INFORMATION i{};
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::make_pair(DWORD(0), uint64_t(0));
    GetFileInformationByHandle(h, &i);
    CloseHandle(h);
    return std::make_pair(i.dwVolumeSerialNumber, (uint64_t(i.nFileIndexHigh) << 32) | i.nFileIndexLow);
  };
  return id(a).second != 0 && id(a) == id(b);
}

// Where the copy may go, told by identity: a source spelled by its short name, through a second
// drive letter or through a junction is the folder it names.
TEST(SetAsidePlaces, OutsideEverySourceWhateverItsSpelling) {
  TempFolder tmp;
  const std::wstring data = tmp.Mkdir(L"データ"), photos = tmp.Mkdir(L"データ\\写真の フォルダ");
  const std::wstring inner = tmp.Mkdir(L"データ\\写真の フォルダ\\out");
  tmp.Write(L"データ\\写真の フォルダ\\a.txt", "a");
  wchar_t shortName[MAX_PATH] = {};
  GetShortPathNameW(photos.c_str(), shortName, MAX_PATH);
  // A second drive letter for a folder (as subst makes one), with the photos folder inside it.
  const MappedDrive m;
  const bool mapped = !m.drive.empty();
  const std::wstring drive = m.drive;
  const std::wstring mphotos = mapped ? m.folder + L"\\写真" : L"";
  if (mapped) CreateDirectoryW(mphotos.c_str(), nullptr);
  if (mapped) CreateDirectoryW((mphotos + L"\\out").c_str(), nullptr);
  const std::wstring junction = tmp / L"近道";
  const bool joined = CreateSymbolicLinkW(junction.c_str(), photos.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0 &&
                      GetFileAttributesW((junction + L"\\a.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  struct Case {
    const char* what;
    std::wstring archive, source, first;  // first: the best place ("" for none)
    bool run;
  } cases[] = {
      {"beside a file", data + L"\\x.zip", photos + L"\\a.txt", data, true},
      {"in the folder", photos + L"\\x.zip", photos, data, true},
      {"below the folder", inner + L"\\x.zip", photos, data, true},
      {"a like name", inner + L"\\x.zip", photos + L"2", inner, true},
      {"short name", inner + L"\\x.zip", shortName, data, shortName[0] != 0},
      {"second drive letter", mphotos + L"\\out\\x.zip", drive + L"\\写真", m.folder, mapped},
      {"archive through the drive letter", drive + L"\\写真\\out\\x.zip", mphotos, m.folder, mapped},
      {"junction", inner + L"\\x.zip", junction, data, joined},
  };
  for (const Case& c : cases) {
    if (!c.run) {
      // Wine makes no junctions, and a machine may have no short names or no mapped drive.
      printf("%s: could not be made here, not run\n", c.what);
      continue;
    }
    const std::vector<std::wstring> places = SetAsidePlaces(c.archive, {c.source});
    ASSERT_FALSE(places.empty()) << c.what;
    EXPECT_TRUE(SameFolder(places[0], c.first)) << c.what << ": " << A(places[0]);
  }
  // The whole of a drive: no folder of it is outside.
  if (mapped) {
    EXPECT_EQ(SetAsidePlaces(drive + L"\\x.zip", {drive + L"\\"}), std::vector<std::wstring>{});
  }
  if (joined) RemoveDirectoryW(junction.c_str());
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

// The archiver ends the process in each way an archiver can (also on a thread of its own, also
// with a filter of its own, also killed): the old archive is back under its name by the time the
// next start has looked, and that start tells the user once. The death test runs this body again in
// a child process; both use one folder and one folder of records.
TEST_F(ReplacedArchive, ACrashOrAKillInTheArchiverNeverCostsTheOldArchive) {
  wchar_t inherited[MAX_PATH] = {};
  std::wstring folder = tmp.path();
  if (GetEnvironmentVariableW(L"TEBROKU_CRASH_FOLDER", inherited, MAX_PATH) > 0) {
    folder = inherited;
  } else {
    SetEnvironmentVariableW(L"TEBROKU_CRASH_FOLDER", folder.c_str());
  }
  const RecordsIn records(folder + L"\\records");
  struct Case {
    const char* what;
    Crash how;
    bool writes;  // the archiver has written its archive in place before it ends
  } cases[] = {
      {"access violation", Crash::kAccess, true}, {"abort", Crash::kAbort, true},
      {"terminate", Crash::kTerminate, true},     {"stack overflow", Crash::kStackOverflow, true},
      {"fast fail", Crash::kFastFail, false},     {"own filter", Crash::kOwnFilter, true},
      {"worker thread", Crash::kWorkerThread, true}, {"kill", Crash::kKill, false},
  };
  const std::wstring source = folder + L"\\report.txt", archive = folder + L"\\report.lzh";
  const Listing before{{L"report.txt", {"source"}}, {L"report.lzh", {"old"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_test::WriteBytes(source, "source");
    tool_test::WriteBytes(archive, "old");
    writing.folder = folder;
    writing.archive = archive;
    writing.crash = c.how;
    writing.writeNothing = !c.writes;
    watchingUi.boxAnswers = {IDYES};
    std::wstring path = source;
    // Ends the process (with whatever code the system gives: Wine's debugger ends a stack overflow
    // with 0).
    EXPECT_EXIT(LhaCompressFile(path), [](int) { return true; }, "");
    // The next start: the copy is back (by the crash's own hand or now), and the user hears of it.
    const std::wstring told = RestoreOrphanedCopies();
    EXPECT_NE(told.find(L"元の書庫を元に戻しました。\r\n" + archive), std::wstring::npos) << A(told);
    EXPECT_EQ(List(folder), before);
    EXPECT_EQ(RestoreOrphanedCopies(), L"");  // once
  }
  // Killed after it wrote an archive in place: which of the two is whole, only the user knows.
  tool_test::WriteBytes(archive, "old");
  writing.crash = Crash::kKill;
  writing.writeNothing = false;
  watchingUi.boxAnswers = {IDYES};
  std::wstring path = source;
  EXPECT_EXIT(LhaCompressFile(path), [](int status) { return status != 0; }, "");
  EXPECT_EQ(RestoreOrphanedCopies(),
            L"前回の圧縮が途中で終了しました。元の書庫は次の場所にあります。\r\n" + archive + L".~1");
  EXPECT_EQ(List(folder), (Listing{{L"report.txt", {"source"}}, {L"report.lzh", {"new"}}, {L"report.lzh.~1", {"old"}}}));
  SetEnvironmentVariableW(L"TEBROKU_CRASH_FOLDER", nullptr);
}

// A copy whose job still runs is never touched by another start.
TEST_F(ReplacedArchive, TheNextStartLeavesALiveJobsCopyAlone) {
  const RecordsIn records(tmp / L"records");
  const std::wstring archive = tmp.Write(L"r.zip", "old");
  SetAsideRecord live;
  ASSERT_TRUE(live.Open(archive, archive + L".~1", FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(MoveFileW(archive.c_str(), (archive + L".~1").c_str()));
  EXPECT_EQ(RestoreOrphanedCopies(), L"");
  EXPECT_EQ(List(tmp.path()), (Listing{{L"r.zip.~1", {"old"}}}));
  live.Settle();
}

// The compressed folder lies in a folder nobody can write to: the copy goes one folder further up,
// still out of the new archive, and is settled as anywhere else.
TEST_F(ReplacedArchive, AReadOnlyParentSendsTheCopyFurtherUp) {
  wchar_t parent[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"TEBROKU_READONLY_PARENT", parent, MAX_PATH), 0u) << "no read-only folder";
  const std::wstring locked = parent, src = locked + L"\\src";
  if (CreateDirectoryW((locked + L"\\probe").c_str(), nullptr)) {
    RemoveDirectoryW((locked + L"\\probe").c_str());
    GTEST_SKIP() << "this machine lets the folder be written to";
  }
  const std::wstring above = locked.substr(0, locked.rfind(L'\\'));
  tool_test::WriteBytes(src + L"\\a.txt", "a");
  writing.folder = above;
  writing.inner = src;
  SetFields({.sameName = 0, .typedName = L"x", .samePlace = 0, .typedFolder = src});
  for (int32_t result : {0, 0x8006}) {
    SCOPED_TRACE(result);
    tool_test::WriteBytes(src + L"\\x.zip", "old");
    writing.archive = src + L"\\x.zip";
    writing.results["Zip"] = result;
    writing.atCall.clear();
    writing.innerAtCall.clear();
    watchingUi.boxAnswers = {IDYES};
    std::wstring source = src;
    ZipCompressFolder(source);
    ASSERT_EQ(writing.atCall.size(), 1u);
    EXPECT_EQ(writing.innerAtCall[0], (Listing{{L"a.txt", {"a"}}}));
    EXPECT_EQ(writing.atCall[0].at(L"x.zip.~1"), (Entry{"old", true}));
    EXPECT_EQ(List(src), (Listing{{L"a.txt", {"a"}}, {L"x.zip", {result == 0 ? "new" : "old"}}}));
    EXPECT_EQ(List(above).count(L"x.zip.~1"), 0u);
  }
  DeleteFileW((src + L"\\x.zip").c_str());
  DeleteFileW((src + L"\\a.txt").c_str());
}

// The whole of a drive is compressed into an archive on it: no folder of the drive is outside the
// source, so the job is refused with a reason of its own before anything changes, whatever the
// archiver would have done.
TEST_F(ReplacedArchive, AWholeDriveSourceNeverCostsTheOldArchive) {
  const MappedDrive m;
  ASSERT_FALSE(m.drive.empty()) << "no mapped drive";
  const std::wstring mapped = m.folder, drive = m.drive;
  tool_test::WriteBytes(mapped + L"\\a.txt", "a");
  for (int32_t result : {0, 0x8006, 0x800D}) {
    SCOPED_TRACE(result);
    tool_test::WriteBytes(mapped + L"\\x.zip", "old");
    writing.archive = drive + L"\\x.zip";
    writing.results["Zip"] = result;
    writing.atCall.clear();
    watchingUi.boxes.clear();
    watchingUi.boxAnswers = {IDYES};
    std::wstring source = drive;  // a dropped drive root loses its "\\"
    SetFields({.sameName = 0, .typedName = L"x", .samePlace = 0, .typedFolder = drive + L"\\"});
    ZipCompressFolder(source);
    EXPECT_TRUE(writing.atCall.empty());
    ASSERT_EQ(watchingUi.boxes.size(), 2u);
    EXPECT_EQ(watchingUi.boxes[1].text, drive + L"\\x.zip" + L"を一時的に移せませんでした。\r\n" +
                                            L"圧縮する対象の外に、元の書庫を移せる場所が同じドライブにありません。圧縮を中止しました。");
    EXPECT_EQ(tool_test::ReadBytes(mapped + L"\\x.zip"), "old");
  }
  DeleteFileW((mapped + L"\\x.zip").c_str());
  DeleteFileW((mapped + L"\\a.txt").c_str());
}

}  // namespace
