// The drivers against the real archiver DLLs of the program folder (build/<b>/bin), in a
// temporary folder: compress a file, a folder and a list, extract with the matching driver and
// compare the trees byte for byte; the overwrite question on a real archive; a password with
// blanks and quotes from ZipCompressFile to SevenZipExtract; a replaced archive that survives a
// cancel and a failure of the archiver. A DLL that is not built is skipped.
#include <filesystem>
#include <map>

#include "driver_test_support.h"

#include <commctrl.h>

#include "drivers/Lhaapi.h"
#include "drivers/SevenZipapi.h"
#include "drivers/Tevapi.h"
#include "drivers/Zipapi.h"
#include "archivers/dll/common/job_runner.h"
#include "tests/common/dialog_clicker.h"

namespace {

using namespace driver_test;

// The folder holding the program and its DLLs: $TEBROKU_BIN_DIR, else bin beside the test's
// build folder (build/<b>/tests/tool/x.exe -> build/<b>/bin).
std::wstring BinDir() {
  wchar_t env[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"TEBROKU_BIN_DIR", env, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return env;
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring p = exe;
  for (int up = 0; up < 3; ++up) p = p.substr(0, p.find_last_of(L'\\'));
  return p + L"\\bin";
}

// Everything under a folder: relative path -> content ("<dir>" for a folder).
using Tree = std::map<std::wstring, std::string>;


void Collect(const std::wstring& root, const std::wstring& rel, Tree& tree) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((root + (rel.empty() ? L"" : L"\\" + rel) + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring r = rel.empty() ? name : rel + L"\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[r] = "<dir>";
      Collect(root, r, tree);
    } else {
      tree[r] = ReadAll(root + L"\\" + r);
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

Tree TreeOf(const std::wstring& root) {
  Tree t;
  Collect(root, L"", t);
  return t;
}

std::string Names(const Tree& t) {
  std::string out;
  for (const auto& [name, content] : t) out += A(name) + (content == "<dir>" ? "/ " : " ");
  return out;
}

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Half compressible text, half noise.
    s[i] = (i / 4096) % 2 ? static_cast<char>(seed >> 24) : "abcabd \r\n"[seed % 9];
  }
  return s;
}

// A small tree with the cases that matter: Japanese names, a blank, an empty file, an empty
// folder, a nested folder, a file that does not compress.
void MakeTree(const TempFolder& tmp, const std::wstring& folder) {
  tmp.Mkdir(folder);
  tmp.Write(folder + L"\\readme.txt", "hello\r\n");
  tmp.Write(folder + L"\\空 白.txt", "日本語の内容");
  tmp.Write(folder + L"\\empty.dat", "");
  tmp.Mkdir(folder + L"\\sub");
  tmp.Write(folder + L"\\sub\\mixed.bin", Noise(200000, 7));
  tmp.Mkdir(folder + L"\\sub\\深い");
  tmp.Write(folder + L"\\sub\\深い\\c.txt", "deep");
  tmp.Mkdir(folder + L"\\emptydir");
}

// Writes the drop list file as the drop action does: code page 932, CR LF.
std::wstring WriteList(const TempFolder& tmp, const std::wstring& name, const std::wstring& lines) {
  return tmp.Write(name, ToAnsi(lines));
}

// The real binding, noting each command so that a failure can show what was sent.
class NotingDlls : public ArchiverDlls {
 public:
  explicit NotingDlls(ArchiverDlls& real) : real_(real) {}
  std::string log;
  bool Load(ArchiverDll dll, const std::string& path) override { return real_.Load(dll, path); }
  bool Loaded(ArchiverDll dll) const override { return real_.Loaded(dll); }
  int32_t Tevmain(const std::string& command, HWND window) override {
    const int32_t result = real_.Tevmain(command, window);
    // TEV.DLL tells its error code apart; show it with the failure.
    using LastResult = int(WINAPI*)();
    HMODULE tev = GetModuleHandleA("TEV.DLL");
    auto last = tev ? reinterpret_cast<LastResult>(GetProcAddress(tev, "TevGetLastResult")) : nullptr;
    if (result == 0 && last) log += "(TevGetLastResult " + std::to_string(last()) + ") ";
    return Note(command, result);
  }
  int32_t TevCheckArchive(const std::string& path) override { return real_.TevCheckArchive(path); }
  int32_t TevGetVersion() override { return real_.TevGetVersion(); }
  int32_t Zip(HWND window, const std::string& command, char* output, uint32_t size) override {
    return Note(command, real_.Zip(window, command, output, size));
  }
  int32_t ZipGetVersion() override { return real_.ZipGetVersion(); }
  int32_t Unlha(HWND window, const std::string& command, char* output, uint32_t size) override {
    return Note(command, real_.Unlha(window, command, output, size));
  }
  int32_t UnlhaCheckArchive(const std::string& path, int32_t mode) override {
    return real_.UnlhaCheckArchive(path, mode);
  }
  int32_t UnlhaGetVersion() override { return real_.UnlhaGetVersion(); }
  int32_t SevenZip(HWND window, const std::string& command, char* output, uint32_t size) override {
    return Note(command, real_.SevenZip(window, command, output, size));
  }
  int32_t SevenZipCheckArchive(const std::string& path, int32_t mode) override {
    return real_.SevenZipCheckArchive(path, mode);
  }
  int32_t SevenZipGetVersion() override { return real_.SevenZipGetVersion(); }
  bool Wide(ArchiverDll dll) const override { return real_.Wide(dll); }
  int32_t CommandW(ArchiverDll dll, HWND window, const std::wstring& command, wchar_t* output,
                   uint32_t size) override {
    const int32_t result = real_.CommandW(dll, window, command, output, size);
    if (dll == ArchiverDll::Tev) NoteTevResult(result);
    std::string utf8(command.size() * 3, '\0');
    utf8.resize(WideCharToMultiByte(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, nullptr));
    return Note(utf8, result);
  }
  int32_t CheckW(ArchiverDll dll, const std::wstring& path, int32_t mode) override {
    return real_.CheckW(dll, path, mode);
  }

 private:
  void NoteTevResult(int32_t result) {
    using LastResult = int(WINAPI*)();
    HMODULE tev = GetModuleHandleA("TEV.DLL");
    auto last = tev ? reinterpret_cast<LastResult>(GetProcAddress(tev, "TevGetLastResult")) : nullptr;
    if (result == 0 && last) log += "(TevGetLastResult " + std::to_string(last()) + ") ";
  }
  int32_t Note(const std::string& command, int32_t result) {
    log += command + " -> " + std::to_string(result) + "\n";
    return result;
  }
  ArchiverDlls& real_;
};

// A real (hidden) window standing for the main window, so that the DLLs get a window handle as
// they do in the program and own their windows by it.
class WindowView : public MainView {
 public:
  WindowView() {
    hwnd_ = CreateWindowExW(0, L"STATIC", L"てぶろ～く", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                            nullptr, nullptr, nullptr, nullptr);
  }
  ~WindowView() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  void ControlChanged(int, ControlProperty) override {}
  HWND Handle() const override { return hwnd_; }
  void EndProgram() override {}

 private:
  HWND hwnd_ = nullptr;
};

// A progress window of an archiver DLL in this process: a visible dialog with a progress bar.
BOOL CALLBACK FindProgressProc(HWND h, LPARAM found) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(h) || lstrcmpW(cls, L"#32770") != 0) return TRUE;
  HWND bar = GetDlgItem(h, arc::dll::kIdProgressBar);
  wchar_t barCls[32] = {};
  if (bar) GetClassNameW(bar, barCls, 32);
  if (lstrcmpW(barCls, PROGRESS_CLASSW) != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = h;
  return FALSE;
}

HWND WaitForProgressWindow(DWORD timeoutMs = 20000) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < end) {
    HWND found = nullptr;
    EnumWindows(FindProgressProc, reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(20);
  }
  return nullptr;
}

// The drivers of one archive type.
struct Type {
  void (*compressFile)(std::wstring&);
  void (*compressFolder)(std::wstring&);
  void (*compressList)(std::wstring&, std::wstring&);
  void (*extract)(std::wstring&);
  std::wstring ext;  // ".tev"
};

class DriversWithRealDlls : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgram();
    Main.AttachView(&view);
    ASSERT_NE(Main.hWnd(), nullptr);
    InstallUi(&ui);
    InstallDlls(&noting);
    bin = BinDir();
  }
  void TearDown() override {
    InstallDlls(nullptr);
    InstallUi(nullptr);
    Main.AttachView(nullptr);
    ResetProgram();
  }

  // Loads the DLL from the program folder into the real binding; false (and the test is
  // skipped) when it has not been built.
  bool Load(ArchiverDll dll, const wchar_t* file) {
    const std::wstring path = bin + L"\\" + file;
    if (!Exists(path)) {
      missing += A(file) + " ";
      return false;
    }
    if (!Dlls().Loaded(dll) && !Dlls().Load(dll, A(path))) {
      missing += A(file) + "(cannot be loaded) ";
      return false;
    }
    return true;
  }
  bool LoadZip() {
    bool ok = Load(ArchiverDll::Zip, L"ZIP32J.DLL");
    ok = Load(ArchiverDll::SevenZip, L"7-ZIP32.DLL") && ok;
    if (!Exists(bin + L"\\ZIP32.DLL") && !Exists(bin + L"\\IZIP32J.DLL")) {
      missing += "ZIP32.DLL ";
      ok = false;
    }
    AppState.HasZipDll = AppState.Has7ZipDll = ok;
    return ok;
  }

  // Sets where the next archive goes and how it is named / extracted.
  void Place(const std::wstring& typedName, const std::wstring& typedFolder, int16_t makeFolder = 0) {
    SetFields({static_cast<int16_t>(typedName.empty() ? 1 : 0), typedName,
               static_cast<int16_t>(typedFolder.empty() ? 1 : 0), typedFolder, makeFolder});
  }

  void ExpectNoBoxes() {
    for (const auto& b : ui.boxes)
      ADD_FAILURE() << "box: " << A(b.title) << " | " << A(b.text) << "\nafter:\n" << noting.log;
    ui.boxes.clear();
  }

  // The sources of a round trip: work\photos (MakeTree) and work\memo.txt; returns work.
  std::wstring MakeWork() {
    tmp.Mkdir(L"work");
    MakeTree(tmp, L"work\\photos");
    tmp.Write(L"work\\memo.txt", Noise(5000, 3));
    return tmp / L"work";
  }

  // A file, beside itself, extracted into a new folder named after the archive.
  void FileBesideItself(const Type& type, const std::wstring& work) {
    std::wstring file = work + L"\\memo.txt";
    Place(L"", L"");
    type.compressFile(file);
    ExpectNoBoxes();
    std::wstring archive = work + L"\\memo" + type.ext;
    ASSERT_TRUE(Exists(archive));
    tmp.Mkdir(L"out1");
    Place(L"", tmp / L"out1", 1);
    type.extract(archive);
    ExpectNoBoxes();
    EXPECT_EQ(TreeOf(tmp / L"out1\\memo"), (Tree{{L"memo.txt", ReadAll(file)}}));
  }

  // work\photos to a typed folder and name, extracted to out2 as typed (outField, with or
  // without its "\") and makeFolder; the tree must come back in tmp\extracted.
  void FolderToTypedPlace(const Type& type, const std::wstring& work, const std::wstring& outField,
                          int16_t makeFolder, const std::wstring& extracted) {
    tmp.Mkdir(L"arcs");
    std::wstring folder = work + L"\\photos";
    Place(L"写真 1", tmp / L"arcs");
    type.compressFolder(folder);
    ExpectNoBoxes();
    std::wstring archive = tmp / (L"arcs\\写真 1" + type.ext);
    ASSERT_TRUE(Exists(archive));
    tmp.Mkdir(L"out2");
    Place(L"", outField, makeFolder);
    type.extract(archive);
    ExpectNoBoxes();
    EXPECT_EQ(TreeOf(tmp / extracted), TreeOf(folder));
  }

  // A list (its lines as the drop action writes them) of work\photos and work\memo.txt in a
  // folder with blanks, named "list", extracted to out3 with makeFolder; work's tree less its
  // archives must come back in tmp\extracted. Returns the archive.
  std::wstring ListOfFolderAndFile(const Type& type, const std::wstring& work, const std::wstring& lines,
                                   int16_t makeFolder, const std::wstring& extracted) {
    tmp.Mkdir(L"program folder");
    std::wstring list = WriteList(tmp, L"program folder\\rp.lst", lines);
    std::wstring folder = work + L"\\photos";
    Place(L"list", L"");
    type.compressList(folder, list);
    ExpectNoBoxes();
    std::wstring archive = work + L"\\list" + type.ext;
    EXPECT_TRUE(Exists(archive));
    tmp.Mkdir(L"out3");
    Place(L"", tmp / L"out3", makeFolder);
    type.extract(archive);
    ExpectNoBoxes();
    Tree want = TreeOf(work);
    want.erase(L"memo" + type.ext);
    want.erase(L"list" + type.ext);
    EXPECT_EQ(TreeOf(tmp / extracted), want) << Names(TreeOf(tmp / extracted));
    return archive;
  }

  // Replaces the archive w\x<ext> made from w\a.txt by one of `source` (Yes to the overwrite
  // question) while `during` runs beside the archiver; returns the archiver's failure box ("" for
  // none). Whatever the outcome, w holds no set-aside copy afterwards.
  std::wstring Replace(const Type& type, const std::wstring& source, const std::function<void()>& during) {
    std::wstring s = source;
    Place(L"x", L"");
    ui.boxes.clear();
    ui.boxAnswers = {IDYES};
    {
      arc_test::DialogClicker clicker(during);
      type.compressFile(s);
      clicker.Join();
    }
    EXPECT_GE(ui.boxes.size(), 1u);
    std::wstring failure = ui.boxes.size() > 1 ? ui.boxes[1].text : L"";
    ui.boxes.clear();
    // Names only: the cancelled job's source is a 16 GiB file.
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp / L"w")) {
      const std::wstring name = e.path().filename().wstring();
      EXPECT_EQ(name.find(L".~"), std::wstring::npos) << A(name);
    }
    return failure;
  }

  // The old archive survives a cancel in the progress window and a failure of the archiver, byte
  // for byte; a job that succeeds leaves the new archive alone.
  void ReplacedArchiveSurvivesCancelAndFailure(const Type& type) {
    tmp.Mkdir(L"w");
    std::wstring a = tmp.Write(L"w\\a.txt", "first");
    const std::wstring archive = tmp / (L"w\\x" + type.ext);
    Place(L"x", L"");
    type.compressFile(a);
    ExpectNoBoxes();
    const std::string old = ReadAll(archive);
    ASSERT_FALSE(old.empty());

    // (b) Cancelled from the progress window: a sparse 16 GiB source, so that the job cannot end
    // by itself before the window shows (after 0.5 s) however many cores compress it.
    {
      std::wstring big = tmp / L"w\\big.bin";
      HANDLE f = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(f, INVALID_HANDLE_VALUE);
      LARGE_INTEGER size;
      size.QuadPart = 16ll << 30;
      ASSERT_TRUE(SetFilePointerEx(f, size, nullptr, FILE_BEGIN) && SetEndOfFile(f));
      CloseHandle(f);
      bool cancelled = false;
      const std::wstring failure = Replace(type, big, [&] {
        HWND progress = WaitForProgressWindow();
        // The button's command, sent again until the window goes: a click that comes while the
        // window is still being set up can be lost.
        HWND button = progress ? GetDlgItem(progress, arc::dll::kIdProgressCancel) : nullptr;
        while (button && IsWindow(progress) && IsWindowVisible(progress)) {
          cancelled = PostMessageW(progress, WM_COMMAND, MAKEWPARAM(arc::dll::kIdProgressCancel, BN_CLICKED),
                                   reinterpret_cast<LPARAM>(button)) || cancelled;
          Sleep(100);
        }
      });
      EXPECT_TRUE(cancelled) << "no progress window to cancel";
      EXPECT_EQ(failure.rfind(L"圧縮に失敗しました。Error Code:0x", 0), 0u) << A(failure);
      EXPECT_EQ(ReadAll(archive), old);
      DeleteFileW(big.c_str());
    }

    // (c) The archiver fails: its source is held by another program that lets nobody read it.
    std::wstring held = tmp.Write(L"w\\held.txt", "held");
    HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::wstring failure = Replace(type, held, [] {});
    CloseHandle(h);
    EXPECT_EQ(failure.rfind(L"圧縮に失敗しました。Error Code:0x", 0), 0u) << A(failure) << noting.log;
    EXPECT_EQ(ReadAll(archive), old);

    // (a) Success: the new archive alone.
    std::wstring b = tmp.Write(L"w\\b.txt", "second");
    EXPECT_EQ(Replace(type, b, [] {}), L"") << noting.log;
    tmp.Mkdir(L"out");
    Place(L"", tmp / L"out", 1);
    std::wstring path = archive;
    type.extract(path);
    ExpectNoBoxes();
    EXPECT_EQ(TreeOf(tmp / L"out\\x"), (Tree{{L"b.txt", "second"}}));
  }

  WindowView view;
  ScriptedUi ui;
  NotingDlls noting{Dlls()};
  TempFolder tmp;
  std::wstring bin;
  std::string missing;
};

// The build makes every archiver DLL, so one that is missing is a failure, not a skip.
#define REQUIRE(loaded) \
  if (!(loaded)) GTEST_FAIL() << "not built in " << A(bin) << ": " << missing

const Type kTev{TevCompressFile, TevCompressFolder, TevCompressList, TevExtract, L".tev"};
const Type kZip{ZipCompressFile, ZipCompressFolder, ZipCompressList, SevenZipExtract, L".zip"};
const Type kLzh{LhaCompressFile, LhaCompressFolder, LhaCompressList, LhaExtract, L".lzh"};

TEST_F(DriversWithRealDlls, TevFileFolderAndList) {
  REQUIRE(Load(ArchiverDll::Tev, L"TEV.DLL"));
  AppState.HasTevDll = true;
  const std::wstring work = MakeWork();
  ASSERT_NO_FATAL_FAILURE(FileBesideItself(kTev, work));
  // D:\out\ becomes D:\out\\ : the DLL takes it
  ASSERT_NO_FATAL_FAILURE(FolderToTypedPlace(kTev, work, tmp / L"out2\\", 1, L"out2\\写真 1"));
  // The list's path goes unquoted.
  ListOfFolderAndFile(kTev, work, L"\"photos\" -d1\r\n\"memo.txt\" -d0\r\n", 0, L"out3");
}

TEST_F(DriversWithRealDlls, ZipFileFolderAndListExtractedBySevenZip) {
  REQUIRE(LoadZip());
  const std::wstring work = MakeWork();
  ASSERT_NO_FATAL_FAILURE(FileBesideItself(kZip, work));
  // Into an existing empty folder as it stands (no new folder): its listing yields ".".
  ASSERT_NO_FATAL_FAILURE(FolderToTypedPlace(kZip, work, tmp / L"out2", 0, L"out2"));
  ListOfFolderAndFile(kZip, work, L"\"photos\\\"\r\n\"memo.txt\"\r\n", 1, L"out3\\list");
}

TEST_F(DriversWithRealDlls, ZipOverwriteQuestionOnARealArchive) {
  REQUIRE(LoadZip());
  tmp.Mkdir(L"w");
  std::wstring a = tmp.Write(L"w\\a.txt", "first");
  std::wstring b = tmp.Write(L"w\\b.txt", "second");
  const std::wstring archive = tmp / L"w\\x.zip";
  auto contents = [&](const wchar_t* out) {
    tmp.Mkdir(out);
    std::wstring path = archive;
    Place(L"", tmp / out, 1);
    SevenZipExtract(path);
    return TreeOf(tmp / (std::wstring(out) + L"\\x"));
  };
  auto compress = [&](std::wstring source, int answer) {
    Place(L"x", L"");
    ui.boxes.clear();
    ui.boxAnswers = {answer};
    ZipCompressFile(source);
  };

  compress(a, IDOK);  // no archive yet: no question
  ASSERT_TRUE(ui.boxes.empty());
  ui.boxAnswers.clear();

  // No: b is added to the archive.
  compress(b, IDNO);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, L"上書き確認");
  ui.boxes.clear();
  EXPECT_EQ(contents(L"o1"), (Tree{{L"a.txt", "first"}, {L"b.txt", "second"}}));

  // Cancel: the archive stays byte for byte.
  const std::string before = ReadAll(archive);
  compress(a, IDCANCEL);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, L"圧縮をキャンセルしました。");
  ui.boxes.clear();
  EXPECT_EQ(ReadAll(archive), before);

  // Yes: a new archive with b alone.
  compress(b, IDYES);
  ASSERT_EQ(ui.boxes.size(), 1u);
  ui.boxes.clear();
  EXPECT_EQ(contents(L"o2"), (Tree{{L"b.txt", "second"}}));
  ExpectNoBoxes();
}

// No to the existing-archive question adds a folder to its archive with everything below it: a
// changed file and new files in subfolders are all in the archive afterwards (the ZIP add once
// left the subfolders out and still reported success).
TEST_F(DriversWithRealDlls, AddingAFolderToItsArchiveTakesItsSubfolders) {
  REQUIRE(LoadZip());
  REQUIRE(Load(ArchiverDll::Unlha, L"UNLHA32.DLL"));
  AppState.HasLhaDll = true;
  for (const Type* type : {&kZip, &kLzh}) {
    SCOPED_TRACE(A(type->ext));
    const std::wstring root = L"add" + type->ext.substr(1);
    tmp.Mkdir(root);
    tmp.Mkdir(root + L"\\arcs");
    const std::wstring folder = tmp / (root + L"\\photos");
    tmp.Mkdir(root + L"\\photos");
    tmp.Write(root + L"\\photos\\top.txt", "top");
    tmp.Mkdir(root + L"\\photos\\sub");
    const std::wstring changed = tmp.Write(root + L"\\photos\\sub\\changed.txt", "old text");
    Place(L"", tmp / (root + L"\\arcs"));
    std::wstring source = folder;
    type->compressFolder(source);
    ExpectNoBoxes();
    const std::wstring archive = tmp / (root + L"\\arcs\\photos" + type->ext);
    ASSERT_TRUE(Exists(archive)) << noting.log;

    // Changed two seconds later (the DOS times of ZIP and LZH), and new files at two depths.
    tmp.Write(root + L"\\photos\\sub\\changed.txt", "new text, longer");
    HANDLE h = CreateFileW(changed.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER later{{ft.dwLowDateTime, ft.dwHighDateTime}};
    later.QuadPart += 10ull * 10000000;
    ft = {later.LowPart, later.HighPart};
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
    tmp.Write(root + L"\\photos\\sub\\new.txt", "new");
    tmp.Mkdir(root + L"\\photos\\sub\\深い");
    tmp.Write(root + L"\\photos\\sub\\深い\\deeper.txt", "deeper");
    tmp.Write(root + L"\\photos\\top2.txt", "top2");

    Place(L"", tmp / (root + L"\\arcs"));
    ui.boxAnswers = {IDNO};
    source = folder;
    type->compressFolder(source);
    ASSERT_EQ(ui.boxes.size(), 1u) << noting.log;
    EXPECT_EQ(ui.boxes[0].title, L"上書き確認");
    ui.boxes.clear();

    tmp.Mkdir(root + L"\\out");
    Place(L"", tmp / (root + L"\\out"), 1);
    std::wstring path = archive;
    type->extract(path);
    ExpectNoBoxes();
    EXPECT_EQ(TreeOf(tmp / (root + L"\\out\\photos")), TreeOf(folder)) << noting.log;
  }
}

TEST_F(DriversWithRealDlls, PasswordWithBlanksAndQuotesRoundTrips) {
  REQUIRE(LoadZip());
  tmp.Mkdir(L"w");
  std::wstring file = tmp.Write(L"w\\secret.txt", Noise(30000, 11));
  const std::wstring password = L"pa ss \"quoted\" -9 end";
  SetFields({1, L"", 1, L"", 0, 1});
  ui.inputAnswers = {password};
  std::wstring source = file;
  ZipCompressFile(source);
  ExpectNoBoxes();
  const std::wstring archive = tmp / L"w\\secret.zip";
  ASSERT_TRUE(Exists(archive));
  // The password is not in the archive in clear, and the content is not stored plainly either.
  EXPECT_EQ(ReadAll(archive).find("quoted"), std::string::npos);

  tmp.Mkdir(L"out");
  Place(L"", tmp / L"out", 1);
  bool asked = false;
  {
    arc_test::DialogClicker clicker([&] {
      HWND dlg = arc_test::WaitForDialog(L"パスワードの入力");
      if (!dlg) return;
      asked = true;
      arc_test::SetControlText(dlg, 1022, password);
      arc_test::ClickButton(dlg, IDOK);
    });
    std::wstring path = archive;
    SevenZipExtract(path);
    clicker.Join();
  }
  EXPECT_TRUE(asked);
  ExpectNoBoxes();
  EXPECT_EQ(TreeOf(tmp / L"out\\secret"), (Tree{{L"secret.txt", ReadAll(file)}}));
}

TEST_F(DriversWithRealDlls, LzhFileFolderAndList) {
  REQUIRE(Load(ArchiverDll::Unlha, L"UNLHA32.DLL"));
  AppState.HasLhaDll = true;
  const std::wstring work = MakeWork();
  ASSERT_NO_FATAL_FAILURE(FileBesideItself(kLzh, work));
  ASSERT_NO_FATAL_FAILURE(FolderToTypedPlace(kLzh, work, tmp / L"out2\\", 1, L"out2\\写真 1"));
  const std::wstring part = work + L"\\";
  std::wstring archive = ListOfFolderAndFile(
      kLzh, work, L"\"" + part + L"\" \"photos\" -d1 \r\n\"" + part + L"\" \"memo.txt\" -d0 \r\n", 0, L"out3");
  ASSERT_TRUE(Exists(archive));

  // The overwrite question: No adds, Cancel keeps, Yes replaces.
  std::wstring b = tmp.Write(L"work\\b.txt", "second");
  Place(L"list", L"");
  ui.boxAnswers = {IDNO};
  LhaCompressFile(b);
  ASSERT_EQ(ui.boxes.size(), 1u);
  ui.boxes.clear();
  const std::string added = ReadAll(archive);
  ui.boxAnswers = {IDCANCEL};
  LhaCompressFile(b);
  ASSERT_EQ(ui.boxes.size(), 2u);
  ui.boxes.clear();
  EXPECT_EQ(ReadAll(archive), added);
  ui.boxAnswers = {IDYES};
  LhaCompressFile(b);
  ui.boxes.clear();
  tmp.Mkdir(L"out4");
  Place(L"", tmp / L"out4", 1);
  LhaExtract(archive);
  ExpectNoBoxes();
  EXPECT_EQ(TreeOf(tmp / L"out4\\list"), (Tree{{L"b.txt", "second"}}));
}

TEST_F(DriversWithRealDlls, ZipReplacedArchiveSurvivesCancelAndFailure) {
  REQUIRE(LoadZip());
  ReplacedArchiveSurvivesCancelAndFailure(kZip);
}

TEST_F(DriversWithRealDlls, LzhReplacedArchiveSurvivesCancelAndFailure) {
  REQUIRE(Load(ArchiverDll::Unlha, L"UNLHA32.DLL"));
  AppState.HasLhaDll = true;
  ReplacedArchiveSurvivesCancelAndFailure(kLzh);
}

}  // namespace
