// 7-ZIP32.DLL's 7z and xz reading through its real entries under Wine, with the command string the
// tool sends: the check entry by signature, the overwrite question showing the archived file, the
// method not read named in the output buffer, and a cancel in the progress window leaving nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "tests/common/dialog_clicker.h"
#include "tests/common/sevenzip_dll_test.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_files.h"
#include "tests/sevenzip/sz_craft.h"

namespace {

using arc_test::BinDir;

class SevenZipKinds : public arc_test::SevenZipDllTest {
 protected:
  int Extract(const std::filesystem::path& archive, const std::filesystem::path& out, std::string* buffer = nullptr) {
    return Call("x \"" + Win(archive) + "\" \"-o" + Win(out) + "\\\\\" *.*", buffer);
  }
};

std::string Read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST_F(SevenZipKinds, CheckArchiveTakesSevenZipAndXzByTheirSignatures) {
  arc_test::TempDir dir;
  sz_test::Craft c;
  c.files = {{"a.txt", "alpha"}};
  struct Case {
    const char* name;
    std::string bytes;
    bool archive;
  } cases[] = {
      {"写真.7z", sz_test::Build(c), true},
      {"no-extension", sz_test::Build(c), true},
      {"damaged.7z", sz_test::Build(c).substr(0, 20), true},  // damaged, but a 7z: extracting names the damage
      {"a.xz", std::string("\xFD" "7zXZ\0\0\x04", 8), true},
      {"text.7z", "just text, not an archive", false},
      {"empty.xz", "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::filesystem::path p = dir.Write(k.name, k.bytes);
    EXPECT_EQ(check(arc::Utf8ToAnsi(Win(p)).c_str(), 0) != FALSE, k.archive);
  }
}

TEST_F(SevenZipKinds, OverwriteQuestionShowsTheArchivedFile) {
  arc_test::TempDir dir;
  sz_test::Craft c;
  c.files = {{"a.txt", "alpha new"}};
  const std::filesystem::path archive = dir.Write("o.7z", sz_test::Build(c));
  dir.Write("out/a.txt", "old");
  std::wstring size, time;
  arc_test::DialogClicker clicker([&] {
    HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
    if (!dlg) return;
    size = arc_test::ControlText(dlg, arc::dll::kIdOverwriteIncomingSize);
    time = arc_test::ControlText(dlg, arc::dll::kIdOverwriteIncomingTime);
    arc_test::ClickButton(dlg, arc::dll::kIdOverwriteYes);
  });
  EXPECT_EQ(Extract(archive, dir / "out"), arc::kOk);
  clicker.Join();
  EXPECT_EQ(size, L"9 バイト");
  EXPECT_EQ(time.substr(0, 4), L"2019");  // the crafted archive's time, 2019-04-19 in UTC
  EXPECT_EQ(Read(dir / "out/a.txt"), "alpha new");
}

TEST_F(SevenZipKinds, AMethodNotReadIsNamedAndWritesNothing) {
  arc_test::TempDir dir;
  sz_test::Craft c;
  c.files = {{"a.txt", "alpha"}};
  c.folder = std::string("\x01\x03\x03\x04\x01", 5);  // one coder: PPMd
  const std::filesystem::path archive = dir.Write("m.7z", sz_test::Build(c));
  std::string buffer;
  EXPECT_EQ(Extract(archive, dir / "out", &buffer), arc::kErrUnsupported);
  EXPECT_NE(buffer.find("method: PPMD"), std::string::npos) << buffer;
  EXPECT_FALSE(std::filesystem::exists(dir / "out/a.txt"));
}

TEST_F(SevenZipKinds, ProgressWindowCancelLeavesNothing) {
  arc_test::TempDir dir;
  sz_test::Craft c;
  // Many small files in one solid folder: under Wine each costs its create, so the job lasts long
  // enough for the progress window to come up (after 500 ms).
  const std::string big(64, 'b');
  for (int i = 0; i < 20000; ++i) c.files.push_back({"d/f" + std::to_string(i) + ".bin", big});
  const std::filesystem::path archive = dir.Write("big.7z", sz_test::Build(c));
  bool clicked = false;
  arc_test::DialogClicker clicker([&] {
    HWND dlg = arc_test::WaitForDialog(L"7-ZIP32.DLL - 解凍", 20000);
    if (!dlg) return;
    arc_test::ClickButton(dlg, arc::dll::kIdProgressCancel);
    clicked = true;
  });
  const DWORD start = GetTickCount();
  const int r = Extract(archive, dir / "out/new");
  clicker.Join();
  if (!clicked) GTEST_SKIP() << "the job ended before its window came up (" << GetTickCount() - start << " ms)";
  EXPECT_EQ(r, arc::kErrCancelled);
  // The file at work is removed, and the folders the job made are taken back when empty.
  int half = 0;
  std::error_code ec;
  if (std::filesystem::exists(dir / "out/new/d", ec))
    for (auto& e : std::filesystem::directory_iterator(dir / "out/new/d"))
      if (e.file_size() != big.size()) ++half;
  EXPECT_EQ(half, 0);
}

}  // namespace
