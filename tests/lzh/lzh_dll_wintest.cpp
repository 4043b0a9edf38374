// UNLHA32.DLL through its real entries under Wine, with the exact command strings the tool sends
// (ANSI, code page 932): one file, a folder, a drop list file, `u` for `a`, extraction into a new
// folder given with a doubled "\", and the overwrite question answered in its dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/lzh/lzh_header.h"
#include "tests/common/dialog_clicker.h"
#include "tests/lzh/lzh_test_util.h"

namespace {

namespace fs = std::filesystem;
using arc_test::BinDir;
using arc_test::TempDir;
using UnlhaFn = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);
using CheckFn = BOOL(WINAPI*)(LPCSTR, int);
using VersionFn = WORD(WINAPI*)();


class Dll {
 public:
  Dll() {
    module_ = LoadLibraryW((BinDir() / "UNLHA32.DLL").c_str());
    if (module_) {
      unlha_ = reinterpret_cast<UnlhaFn>(reinterpret_cast<void*>(GetProcAddress(module_, "Unlha")));
      check_ = reinterpret_cast<CheckFn>(reinterpret_cast<void*>(GetProcAddress(module_, "UnlhaCheckArchive")));
      version_ = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(module_, "UnlhaGetVersion")));
    }
    window_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                              nullptr);
  }
  ~Dll() {
    if (window_) DestroyWindow(window_);
    if (module_) FreeLibrary(module_);
  }
  bool ok() const { return unlha_ && check_ && version_; }
  // The command in UTF-8; it goes to the DLL in the ANSI code page, as the tool sends it. The
  // output buffer is what the tool passes: null when compressing, an empty string when extracting.
  int Run(const std::string& command_utf8, bool extracting = false) {
    bool lossless = true;
    std::string ansi = arc::Utf8ToAnsi(command_utf8, &lossless);
    EXPECT_TRUE(lossless) << command_utf8;
    char empty[1] = {0};
    return unlha_(window_, ansi.c_str(), extracting ? empty : nullptr, 0);
  }
  // The same with an output buffer of `size` bytes, as other programs pass one; *out gets its text.
  int RunWithBuffer(const std::string& command_utf8, std::string* out, DWORD size = 4096) {
    std::string buf(size + 1, '\0');
    const int r = unlha_(window_, arc::Utf8ToAnsi(command_utf8).c_str(), buf.data(), size);
    *out = buf.substr(0, buf.find('\0'));
    return r;
  }
  bool Check(const fs::path& p) { return check_(arc::Utf8ToAnsi(arc::PathToUtf8(p)).c_str(), 1) != FALSE; }
  WORD Version() { return version_(); }

 private:
  HMODULE module_ = nullptr;
  UnlhaFn unlha_ = nullptr;
  CheckFn check_ = nullptr;
  VersionFn version_ = nullptr;
  HWND window_ = nullptr;
};

std::string U(const fs::path& p) { return arc::PathToUtf8(p); }

void MakeData(const TempDir& t) {
  t.Write("data/報告書.txt", lzh_test::TextData(50000) + "報告");
  t.Write("data/memo.txt", "memo");
  t.Write("data/写真/a.bin", lzh_test::NoiseData(200000));
  t.Write("data/写真/深い/表.txt", "hyou");  // 表: second byte 0x5C
  t.Mkdir("data/写真/空");
}

TEST(UnlhaDll, CompressesAndExtractsWithTheToolsCommands) {
  Dll dll;
  ASSERT_TRUE(dll.ok()) << U(BinDir());
  EXPECT_EQ(dll.Version(), 100);
  TempDir t;
  MakeData(t);
  const std::string d = U(t / "data");

  // LhaCompressFile: a -y1 -h2 -jm2 "<stem>.lzh" "<source folder>" "<file name>"
  fs::path a1 = t / "data/報告書.lzh";
  ASSERT_EQ(dll.Run("a -y1 -h2 -jm2 \"" + U(a1) + "\" \"" + d + "\\\" \"報告書.txt\""), 0);
  EXPECT_EQ(lzh_test::Methods(a1), (std::map<std::string, std::string>{{"報告書.txt", "-lh7-"}}));
  EXPECT_TRUE(dll.Check(a1));

  // LhaCompressFolder: a -d1 -y1 -h2 -jm2 "<stem>.lzh" "<source path>\" *.*
  fs::path a2 = t / "写真.lzh";
  ASSERT_EQ(dll.Run("a -d1 -y1 -h2 -jm2 \"" + U(a2) + "\" \"" + d + "\\写真\\\" *.*"), 0);
  auto m2 = lzh_test::Methods(a2);
  EXPECT_EQ(m2["a.bin"], "-lh0-");
  EXPECT_EQ(m2["深い/表.txt"], "-lh0-");
  EXPECT_EQ(m2.count("空/"), 1u);

  // LhaExtract with a new folder: e -x1 -d1 -u3 -jyc "<archive>" "<destination>\\" *.*
  ASSERT_EQ(dll.Run("e -x1 -d1 -u3 -jyc \"" + U(a2) + "\" \"" + U(t / "out") + "\\\\\" *.*", true), 0);
  EXPECT_EQ(lzh_test::TreeDiff(lzh_test::ListTree(t / "out"), lzh_test::ListTree(t / "data/写真")), "");

  // LhaCompressList: a -y1 -h2 -jm2 "<stem>.lzh" @"<list path>", lines "<folder part>" "<name>" -dN
  std::string list = "\"" + d + "\\\" \"写真\" -d1 \r\n\"" + d + "\\\" \"memo.txt\" -d0 \r\n";
  fs::path lst = t.Write("rp.lst", arc::Utf8ToCp932(list));
  fs::path a3 = t / "list.lzh";
  ASSERT_EQ(dll.Run("a -y1 -h2 -jm2 \"" + U(a3) + "\" @\"" + U(lst) + "\""), 0);
  auto m3 = lzh_test::Methods(a3);
  EXPECT_EQ(m3.count("写真/深い/表.txt"), 1u);
  EXPECT_EQ(m3.count("memo.txt"), 1u);
  EXPECT_EQ(m3.count("報告書.txt"), 0u);

  // The driver's "No" (add to the archive): the same command with "u" for "a".
  t.Write("data/new.txt", "new");
  std::string list2 = "\"" + d + "\\\" \"new.txt\" -d0 \r\n";
  t.Write("rp.lst", arc::Utf8ToCp932(list2));
  ASSERT_EQ(dll.Run("u -y1 -h2 -jm2 \"" + U(a3) + "\" @\"" + U(lst) + "\""), 0);
  auto m4 = lzh_test::Methods(a3);
  EXPECT_EQ(m4.size(), m3.size() + 1);
  EXPECT_EQ(m4.count("new.txt"), 1u);

  // Failures are codes.
  EXPECT_EQ(dll.Run("a -y1 -h2 -jm2 -zz \"" + U(a3) + "\" \"" + d + "\\\" \"memo.txt\""), arc::kErrUnknownSwitch);
  EXPECT_EQ(dll.Run("a -y1 -h2 -jm2 \"" + U(t / "x.lzh") + "\" \"" + d + "\\\" \"nothing.txt\""), arc::kErrNotFound);
  EXPECT_FALSE(fs::exists(t / "x.lzh"));
}

// A tree deeper than MAX_PATH, into an archive whose own path is past it, and back: byte for byte.
// Names from Unix come out under names Windows can hold and are listed in the output buffer; a
// climbing member is skipped (0x800B) and the others still come out.
TEST(UnlhaDll, NamesWindowsCannotHoldAreRenamedAndListed) {
  Dll dll;
  ASSERT_TRUE(dll.ok()) << U(BinDir());
  TempDir t;
  t.Write("u.lzh", lzh_test::Level0({{"man\\Dpkg::BuildTypes.3perl.gz", "perl"}, {"..\\up.txt", "evil"},
                                     {"aux.h", "aux"}, {"what?.txt", "q"}, {"end.txt", "end"}}));
  std::string buffer;
  EXPECT_EQ(dll.RunWithBuffer("x -jyc \"" + U(t / "u.lzh") + "\" \"" + U(t / "out") + "\\\"", &buffer), arc::kErrUnsafeName);
  EXPECT_EQ(lzh_test::ListTree(t / "out"), (std::map<std::string, std::string>{{"man/", ""},
                                                                              {"man/Dpkg__BuildTypes.3perl.gz", "perl"},
                                                                              {"_aux.h", "aux"},
                                                                              {"what_.txt", "q"},
                                                                              {"end.txt", "end"}}));
  EXPECT_FALSE(fs::exists(t / "up.txt"));
  EXPECT_EQ(buffer,
            "renamed: man/Dpkg::BuildTypes.3perl.gz -> man/Dpkg__BuildTypes.3perl.gz\r\n"
            "skipped: ../up.txt\r\n"
            "renamed: aux.h -> _aux.h\r\n"
            "renamed: what?.txt -> what_.txt\r\n"
            "unsafe entry name");
  // Renamed only: success, the lines and nothing more.
  t.Write("r.lzh", lzh_test::Level0({{"a:b.txt", "ab"}}));
  EXPECT_EQ(dll.RunWithBuffer("x -jyc \"" + U(t / "r.lzh") + "\" \"" + U(t / "r") + "\\\"", &buffer), 0);
  EXPECT_EQ(lzh_test::ListTree(t / "r"), (std::map<std::string, std::string>{{"a_b.txt", "ab"}}));
  EXPECT_EQ(buffer, "renamed: a:b.txt -> a_b.txt\r\n");
}

TEST(UnlhaDll, RoundTripOfATreePastMaxPath) {
  Dll dll;
  ASSERT_TRUE(dll.ok());
  TempDir t;
  ASSERT_GT(arc_test::WriteDeepTree(t, "deep").native().size(), 300u);
  const fs::path archive = t.Mkdir("arc/" + arc_test::DeepFolders(9)) / arc::PathFromUtf8("深い.lzh");
  ASSERT_GT(archive.native().size(), 260u);
  ASSERT_EQ(dll.Run("a -d1 -y1 -h2 -jm2 \"" + U(archive) + "\" \"" + U(t / "deep") + "\\\" *.*"), 0);
  EXPECT_TRUE(dll.Check(archive));
  ASSERT_EQ(dll.Run("e -x1 -d1 -u3 -jyc \"" + U(archive) + "\" \"" + U(t / "out") + "\\\\\" *.*", true), 0);
  EXPECT_EQ(lzh_test::TreeDiff(lzh_test::ListTree(t / "out"), lzh_test::ListTree(t / "deep")), "");
}

TEST(UnlhaDll, CheckArchive) {
  Dll dll;
  ASSERT_TRUE(dll.ok());
  TempDir t;
  fs::path fixtures = lzh_test::FixturesDir() / "lhasa" / "archives";
  EXPECT_TRUE(dll.Check(fixtures / "lha_unix114i" / "h1_lh5.lzh"));
  EXPECT_TRUE(dll.Check(fixtures / "lha213" / "sfx.exe"));
  EXPECT_FALSE(dll.Check(fixtures / "regression" / "truncated.lzh"));
  EXPECT_FALSE(dll.Check(t.Write("a.txt", "not an archive at all")));
  EXPECT_FALSE(dll.Check(t.path()));
  EXPECT_FALSE(dll.Check(t / "missing.lzh"));
}

TEST(UnlhaDll, OverwriteIsAskedInADialogOwnedByTheCaller) {
  Dll dll;
  ASSERT_TRUE(dll.ok());
  TempDir t;
  t.Write("src/a.txt", "archived a");
  t.Write("src/b.txt", "archived b");
  fs::path arc = t / "a.lzh";
  ASSERT_EQ(dll.Run("a -d1 -y1 -h2 -jm2 \"" + U(arc) + "\" \"" + U(t / "src") + "\\\" *.*"), 0);
  t.Write("out/a.txt", "mine a");
  t.Write("out/b.txt", "mine b");
  const std::string cmd = "e -x1 -d1 -u3 -jyc \"" + U(arc) + "\" \"" + U(t / "out") + "\\\" *.*";
  {
    // "上書き" for a.txt, "スキップ" for b.txt: the job reports the skip.
    arc_test::DialogClicker clicker([] {
      HWND d1 = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
      if (!d1) return;
      arc_test::ClickButton(d1, arc::dll::kIdOverwriteYes);
      arc_test::WaitUntilClosed(d1);
      HWND d2 = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
      if (d2) arc_test::ClickButton(d2, arc::dll::kIdOverwriteNo);
    });
    EXPECT_EQ(dll.Run(cmd, true), arc::kOk);  // skipping is the user's choice, not a failure
    clicker.Join();
  }
  EXPECT_EQ(TempDir::Read(t / "out/a.txt"), "archived a");
  EXPECT_EQ(TempDir::Read(t / "out/b.txt"), "mine b");
  {
    // "中止": nothing more is written.
    t.Write("out/a.txt", "mine a");
    arc_test::DialogClicker clicker([] { arc_test::ClickWhenShown(arc::dll::kOverwriteTitle, arc::dll::kIdOverwriteCancel); });
    EXPECT_EQ(dll.Run(cmd, true), arc::kErrCancelled);
    clicker.Join();
    EXPECT_EQ(TempDir::Read(t / "out/a.txt"), "mine a");
  }
}

}  // namespace
