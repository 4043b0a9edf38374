// ZIP32J.DLL through its real entry, with the command strings the tool sends, in a program folder
// holding the engine DLLs a case wants. Every archive written is checked with unzip and 7-Zip.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/dll/zip32/zip_engine_api.h"
#include "archivers/zip/zip_reader.h"
#include "tests/common/dialog_clicker.h"
#include "tests/common/test_files.h"
#include "tests/zip/zip_write_util.h"

namespace {

namespace fs = std::filesystem;
using arc_test::BinDir;
using arc_test::TempDir;
using ZipFn = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);

// A program folder with ZIP32J.DLL and the named engine DLLs (an engine name may map to another
// file of the bin folder, to put a DLL that is no engine of ours under that name).
class Program {
 public:
  Program(const TempDir& t, const std::string& folder, const std::vector<std::pair<std::string, std::string>>& dlls) {
    dir_ = t.Mkdir(folder);
    fs::copy_file(BinDir() / "ZIP32J.DLL", dir_ / "ZIP32J.DLL");
    for (const auto& [name, from] : dlls) fs::copy_file(BinDir() / from, dir_ / name);
    module_ = LoadLibraryW((dir_ / "ZIP32J.DLL").c_str());
    zip_ = module_ ? reinterpret_cast<ZipFn>(reinterpret_cast<void*>(GetProcAddress(module_, "Zip"))) : nullptr;
    window_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                              nullptr);
  }
  ~Program() {
    if (window_) DestroyWindow(window_);
    if (module_) FreeLibrary(module_);
  }
  bool ok() const { return zip_ != nullptr; }
  // The command in UTF-8; it goes to the DLL in the ANSI code page (932), as the tool sends it.
  int Run(const std::string& command_utf8) {
    bool lossless = true;
    std::string ansi = arc::Utf8ToAnsi(command_utf8, &lossless);
    EXPECT_TRUE(lossless) << command_utf8;
    return zip_(window_, ansi.c_str(), nullptr, 0);
  }

 private:
  fs::path dir_;
  HMODULE module_ = nullptr;
  ZipFn zip_ = nullptr;
  HWND window_ = nullptr;
};

std::string U(const fs::path& p) { return arc::PathToUtf8(p); }

std::string Random(size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

struct Data {
  explicit Data(const TempDir& t) : t(t) {
    d = U(t / "data");
    t.Write("data/報告書.txt", std::string(50000, 'a') + "報告");
    t.Write("data/memo.txt", "memo");
    t.Write("data/Photos/a.jpg", Random(300000));
    t.Write("data/Photos/深い/b.txt", "b");
    t.Mkdir("data/Photos/空");
  }
  std::map<std::string, std::string> Tree(const std::string& sub) const { return zip_test::ListTree(t / sub); }
  const TempDir& t;
  std::string d;  // the data folder, UTF-8, no trailing separator
};

TEST(ZipWriteDll, CommandsOfTheTool) {
  TempDir t;
  Data data(t);
  Program prog(t, "prog", {{"ZIP32.DLL", "ZIP32.DLL"}});
  ASSERT_TRUE(prog.ok());
  const std::string& d = data.d;
  std::map<std::string, std::string> photos = data.Tree("data/Photos");

  // One file from its folder.
  ASSERT_EQ(prog.Run("-r -9 \"" + d + "\\報告書.zip\" \"" + d + "\\\" \"報告書.txt\""), arc::kOk);
  zw_test::ExpectPeersAccept(t / "data/報告書.zip", {{"報告書.txt", std::string(50000, 'a') + "報告"}});

  // A folder with *.*.
  ASSERT_EQ(prog.Run("-r -9 \"" + d + "\\Photos.zip\" \"" + d + "\\Photos\\\" *.*"), arc::kOk);
  zw_test::ExpectPeersAccept(t / "data/Photos.zip", photos);

  // The drop list: a folder line and a file line, through the short form of the list's path.
  fs::path list = t.Write("prog/rp.lst", arc::Utf8ToCp932("\"Photos\\\"\r\n\"memo.txt\"\r\n"));
  char shortp[512];
  DWORD n = GetShortPathNameA(arc::Utf8ToAnsi(U(list)).c_str(), shortp, sizeof shortp);
  ASSERT_GT(n, 0u);
  ASSERT_EQ(prog.Run("-r -9 \"" + d + "\\list.zip\" \"" + d + "\\\" @\"" + arc::AnsiToUtf8(std::string(shortp, n)) + "\""),
            arc::kOk);
  std::map<std::string, std::string> listed{{"memo.txt", "memo"}, {"Photos/", ""}};
  for (const auto& [k, v] : photos) listed["Photos/" + k] = v;
  zw_test::ExpectPeersAccept(t / "data/list.zip", listed);

  // -u: a new file is added, an unchanged one kept, a newer one replaced.
  ASSERT_EQ(prog.Run("-u -9 \"" + d + "\\報告書.zip\" \"" + d + "\\\" \"memo.txt\""), arc::kOk);
  t.Write("data/報告書.txt", "改訂版");
  fs::last_write_time(t / "data/報告書.txt", fs::last_write_time(t / "data/memo.txt") + std::chrono::seconds(60));
  ASSERT_EQ(prog.Run("-u -9 \"" + d + "\\報告書.zip\" \"" + d + "\\\" \"報告書.txt\""), arc::kOk);
  zw_test::ExpectPeersAccept(t / "data/報告書.zip", {{"報告書.txt", "改訂版"}, {"memo.txt", "memo"}});

  // A password with blanks and quotes, sent quoted with the quotes doubled.
  ASSERT_EQ(prog.Run("-r -P \"a \"\"b\"\" c\" -9 \"" + d + "\\pw.zip\" \"" + d + "\\Photos\\\" *.*"), arc::kOk);
  zw_test::ExpectPeersAccept(t / "data/pw.zip", photos, "a \"b\" c");

  // -0 stores.
  ASSERT_EQ(prog.Run("-r -0 \"" + d + "\\stored.zip\" \"" + d + "\\Photos\\\" *.*"), arc::kOk);
  {
    arc::FileSource src(t / "data/stored.zip");
    zip::Archive a;
    ASSERT_EQ(zip::ReadCentralDirectory(src, &a), arc::kOk);
    for (const auto& e : a.entries) EXPECT_EQ(e.method, zip::kMethodStored) << e.name;
  }
  zw_test::ExpectPeersAccept(t / "data/stored.zip", photos);

  // The archive inside the folder being compressed, new and updated.
  ASSERT_EQ(prog.Run("-r -9 \"" + d + "\\Photos\\Photos.zip\" \"" + d + "\\Photos\\\" *.*"), arc::kOk);
  ASSERT_EQ(prog.Run("-u -9 \"" + d + "\\Photos\\Photos.zip\" \"" + d + "\\Photos\\\" *.*"), arc::kOk);
  zw_test::ExpectPeersAccept(t / "data/Photos/Photos.zip", photos);
}

// A file whose first piece does not compress, sent as the tool sends it: the rest is still deflated.
TEST(ZipWriteDll, IncompressibleHeadLeavesTheRestDeflated) {
  TempDir t;
  Data data(t);
  Program prog(t, "prog", {{"ZIP32.DLL", "ZIP32.DLL"}});
  ASSERT_TRUE(prog.ok());
  const std::string file = zw_test::Incompressible(300000, 31) + zw_test::Prose(1000000, 32);
  t.Write("data/setup.bin", file);
  ASSERT_EQ(prog.Run("-r -9 \"" + data.d + "\\setup.zip\" \"" + data.d + "\\\" \"setup.bin\""), arc::kOk);
  const zip::Archive a = zw_test::ReadDir(t / "data/setup.zip");
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].method, zip::kMethodDeflate);
  EXPECT_LE(a.entries[0].compressed_size, zw_test::SizeLimit(file, 9));
  zw_test::ExpectPeersAccept(t / "data/setup.zip", {{"setup.bin", file}});
  zw_test::ExpectPythonReads(t / "data/setup.zip");
}

// A tree deeper than MAX_PATH, into an archive whose own path is past it (checked by unzip and 7-Zip),
// and back through 7-ZIP32.DLL: byte for byte.
TEST(ZipWriteDll, RoundTripOfATreePastMaxPathWith7Zip32) {
  TempDir t;
  ASSERT_GT(arc_test::WriteDeepTree(t, "deep").native().size(), 300u);
  const fs::path archive = t.Mkdir("arc/" + arc_test::DeepFolders(9)) / arc::PathFromUtf8("深い.zip");
  ASSERT_GT(archive.native().size(), 260u);
  Program prog(t, "prog", {{"ZIP32.DLL", "ZIP32.DLL"}});
  ASSERT_TRUE(prog.ok());
  ASSERT_EQ(prog.Run("-r -9 \"" + U(archive) + "\" \"" + U(t / "deep") + "\\\" *.*"), arc::kOk);
  const std::map<std::string, std::string> tree = zip_test::ListTree(t / "deep");
  zw_test::ExpectPeersAccept(archive, tree);

  HMODULE sevenzip32 = LoadLibraryW((BinDir() / L"7-ZIP32.DLL").c_str());
  ASSERT_NE(sevenzip32, nullptr);
  auto sevenzip = reinterpret_cast<ZipFn>(reinterpret_cast<void*>(GetProcAddress(sevenzip32, "SevenZip")));
  ASSERT_NE(sevenzip, nullptr);
  std::string buffer(32768, ' ');  // as the tool passes it: 32767 and a NUL
  const std::string command = arc::Utf8ToAnsi("x \"" + U(archive) + "\" \"-o" + U(t / "out") + "\\\\\" *.*");
  EXPECT_EQ(sevenzip(nullptr, command.c_str(), buffer.data(), 32767), 0);
  FreeLibrary(sevenzip32);
  EXPECT_EQ(arc_test::TreeDiff(zip_test::ListTree(t / "out"), tree), "");
}

TEST(ZipWriteDll, ErrorsLeaveNoArchive) {
  TempDir t;
  Data data(t);
  Program prog(t, "prog", {{"ZIP32.DLL", "ZIP32.DLL"}});
  ASSERT_TRUE(prog.ok());
  const std::string& d = data.d;
  const std::string arc_path = d + "\\x.zip";
  struct Case {
    std::string command;
    int rc;
  } cases[] = {
      {"-r -q -9 \"" + arc_path + "\" \"" + d + "\\\" \"memo.txt\"", arc::kErrUnknownSwitch},
      {"-r -9 \"" + arc_path + "\" \"" + d + "\\\" \"nosuch.txt\"", arc::kErrNotFound},
      {"-r -9 \"" + arc_path + "\" \"" + d + "\\nosuch\\\" *.*", arc::kErrNotFound},
      {"-r -9 \"" + arc_path + "\" \"" + d + "\\\" @\"" + d + "\\nosuch.lst\"", arc::kErrNotFound},
      {"-r -P -9 \"" + arc_path + "\" \"" + d + "\\\" \"memo.txt\"", arc::kErrUnknownSwitch},  // no password
      {"-r -9 \"" + arc_path + "\" \"" + d + "\\\" \"memo.txt", arc::kErrBadCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(prog.Run(c.command), c.rc);
    EXPECT_FALSE(fs::exists(t / "data/x.zip"));
  }

  // A file that another program holds open without sharing cannot be read: an error, and an
  // archive being updated stays as it was.
  ASSERT_EQ(prog.Run("-r -9 \"" + arc_path + "\" \"" + d + "\\\" \"memo.txt\""), arc::kOk);
  const std::string before = TempDir::Read(t / "data/x.zip");
  t.Write("data/locked.txt", "locked");
  HANDLE h = CreateFileW((t / "data/locked.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(prog.Run("-u -9 \"" + arc_path + "\" \"" + d + "\\\" \"locked.txt\""), arc::kErrRead);
  EXPECT_EQ(prog.Run("-r -9 \"" + d + "\\y.zip\" \"" + d + "\\\" \"locked.txt\""), arc::kErrRead);
  CloseHandle(h);
  EXPECT_EQ(TempDir::Read(t / "data/x.zip"), before);
  EXPECT_FALSE(fs::exists(t / "data/y.zip"));
}

// Cancel in the progress window: the job ends with the cancel code and leaves no archive. The source
// is a sparse 16 GiB file, so the job cannot end by itself before the window shows (after 0.5 s).
TEST(ZipWriteDll, CancelInTheProgressWindow) {
  TempDir t;
  Data data(t);
  Program prog(t, "prog", {{"ZIP32.DLL", "ZIP32.DLL"}});
  ASSERT_TRUE(prog.ok());
  HANDLE h = CreateFileW((t / "data/big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = 16ll << 30;
  ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h));
  CloseHandle(h);
  std::wstring shown;
  arc_test::DialogClicker clicker([&] {
    HWND progress = arc_test::WaitForDialog(L"ZIP32J.DLL - 圧縮");
    if (!progress) return;
    Sleep(100);
    shown = arc_test::ControlText(progress, arc::dll::kIdProgressName);
    arc_test::ClickButton(progress, arc::dll::kIdProgressCancel);
  });
  EXPECT_EQ(prog.Run("-r -9 \"" + data.d + "\\big.zip\" \"" + data.d + "\\\" \"big.bin\""), arc::kErrCancelled);
  clicker.Join();
  EXPECT_EQ(shown, L"big.bin");
  for (const auto& e : fs::directory_iterator(t / "data"))
    EXPECT_NE(U(e.path().filename()).rfind("big.zip", 0), 0u) << U(e.path()) << " left behind";  // nor its temporary file
  fs::remove(t / "data/big.bin");
}

// The engine's own interface: a cancel reported by the callbacks ends the job with no archive.
TEST(ZipWriteDll, EngineInterfaceCancel) {
  TempDir t;
  Data data(t);
  HMODULE m = LoadLibraryW((BinDir() / "IZIP32J.DLL").c_str());
  ASSERT_TRUE(m);
  auto iface = reinterpret_cast<int(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(m, "ZipEngineInterface")));
  auto run = reinterpret_cast<ZipEngineRunFn>(reinterpret_cast<void*>(GetProcAddress(m, "ZipEngineRun")));
  ASSERT_TRUE(iface && run);
  EXPECT_EQ(iface(), ZIP_ENGINE_INTERFACE);
  const std::string archive = data.d + "\\c.zip", base = data.d + "\\";
  const char* sources[] = {"*.*"};
  ZipEngineJob job{};
  job.struct_size = sizeof job;
  job.archive = archive.c_str();
  job.base = base.c_str();
  job.sources = sources;
  job.source_count = 1;
  job.level = 9;
  job.recurse = 1;
  struct Counter {
    int advances = 0;
  } counter;
  ZipEngineCallbacks cb{};
  cb.context = &counter;
  cb.advance = [](void* ctx, unsigned long long) -> int WINAPI { return ++static_cast<Counter*>(ctx)->advances < 2; };
  EXPECT_EQ(run(&job, &cb), arc::kErrCancelled);
  EXPECT_FALSE(fs::exists(t / "data/c.zip"));
  cb.advance = nullptr;
  const auto expected = data.Tree("data");
  EXPECT_EQ(run(&job, &cb), arc::kOk);
  zw_test::ExpectPeersAccept(t / "data/c.zip", expected);
  FreeLibrary(m);
}

TEST(ZipWriteDll, EngineFoundBesideOrMissing) {
  TempDir t;
  Data data(t);
  const std::string cmd = "-r -9 \"" + data.d + "\\memo.zip\" \"" + data.d + "\\\" \"memo.txt\"";
  {
    Program only_izip(t, "izip", {{"IZIP32J.DLL", "IZIP32J.DLL"}});
    ASSERT_EQ(only_izip.Run(cmd), arc::kOk);
    zw_test::ExpectPeersAccept(t / "data/memo.zip", {{"memo.txt", "memo"}});
  }
  fs::remove(t / "data/memo.zip");
  {
    // A ZIP32.DLL that is not our engine is passed over for the IZIP32J.DLL beside it.
    Program foreign(t, "foreign", {{"ZIP32.DLL", "ZIP32J.DLL"}, {"IZIP32J.DLL", "IZIP32J.DLL"}});
    ASSERT_EQ(foreign.Run(cmd), arc::kOk);
    EXPECT_TRUE(fs::exists(t / "data/memo.zip"));
  }
  fs::remove(t / "data/memo.zip");
  {
    Program none(t, "none", {});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.Run(cmd), arc::kErrEngineMissing);
    EXPECT_FALSE(fs::exists(t / "data/memo.zip"));
  }
}

}  // namespace
