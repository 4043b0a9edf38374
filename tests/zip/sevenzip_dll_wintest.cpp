// 7-ZIP32.DLL through its real entries under Wine, with the command strings the tool sends:
//   x "<archive>" "-o<output>" *.*
// (output folder with a doubled trailing backslash, a new folder, a folder with Japanese characters),
// the password and overwrite dialogs answered by clicking them, and the check entry.
#include <windows.h>

#include <gtest/gtest.h>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "tests/common/dialog_clicker.h"
#include "tests/common/sevenzip_dll_test.h"
#include "zip_read_util.h"

namespace {

using arc_test::BinDir;
using zip_test::Build;
using zip_test::Deflated;
using zip_test::ListTree;
using zip_test::Stored;
using zip_test::Summary;
using zip_test::Traditional;
using Tree = std::map<std::string, std::string>;

using SevenZipDll = arc_test::SevenZipDllTest;

const std::string kBig(200000, 'z');

std::string SampleZip() {
  return Build({Stored("a.txt", "alpha"), Deflated("写真/b.txt", kBig), Stored("空/", "")}).bytes;
}
const Tree kSampleTree{{"a.txt", "alpha"}, {"写真/", ""}, {"写真/b.txt", kBig}, {"空/", ""}};

TEST_F(SevenZipDll, TheToolsCommandForms) {
  arc_test::TempDir dir;
  const std::filesystem::path archive = dir.Write("写真 集.zip", SampleZip());
  struct Case {
    const char* what;
    std::filesystem::path out;  // where the files must land
    std::string switch_text;    // what follows -o
  };
  const std::filesystem::path existing = dir.Mkdir("out");
  const Case cases[] = {
      // chkMakeFolder off, typed D:\out\ : the tool sends the folder with a doubled backslash.
      {"existing folder", existing, Win(existing) + "\\\\"},
      // chkMakeFolder on: the folder does not exist yet (nor its parent); no trailing backslash.
      {"new folder", dir / "new/写真 集", Win(dir / "new/写真 集")},
      {"Japanese folder", dir / "解凍先ソ表", Win(dir / "解凍先ソ表") + "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string buffer;
    int r = Call("x \"" + Win(archive) + "\" \"-o" + c.switch_text + "\" *.*", &buffer);
    EXPECT_EQ(r, 0) << arc::ErrorName(r);
    EXPECT_EQ(Summary(ListTree(c.out)), Summary(kSampleTree));
    EXPECT_EQ(buffer, "OK (0x0)\r\n");
  }
}

// Names from Unix: each comes out under a name Windows can hold, listed in the buffer; the climbing
// entry is skipped (0x800B) and the others still come out; no alternate data stream is written.
TEST_F(SevenZipDll, NamesWindowsCannotHoldAreRenamedAndListed) {
  arc_test::TempDir dir;
  const std::filesystem::path archive =
      dir.Write("unix.zip", Build({Stored("man/Dpkg::BuildTypes.3perl.gz", "perl"), Stored("../up.txt", "evil"),
                                   Stored("log 21:15:42.txt", "log"), Stored("CON.txt", "con"),
                                   Stored("what?.txt", "q"), Stored("end.txt", "end")})
                                .bytes);
  std::string buffer;
  EXPECT_EQ(Call("x \"" + Win(archive) + "\" \"-o" + Win(dir / "out") + "\" *.*", &buffer), arc::kErrUnsafeName);
  EXPECT_EQ(ListTree(dir / "out"), (Tree{{"man/", ""},
                                         {"man/Dpkg__BuildTypes.3perl.gz", "perl"},
                                         {"log 21_15_42.txt", "log"},
                                         {"_CON.txt", "con"},
                                         {"what_.txt", "q"},
                                         {"end.txt", "end"}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "up.txt"));
  EXPECT_EQ(buffer,
            "renamed: man/Dpkg::BuildTypes.3perl.gz -> man/Dpkg__BuildTypes.3perl.gz\r\n"
            "skipped: ../up.txt\r\n"
            "renamed: log 21:15:42.txt -> log 21_15_42.txt\r\n"
            "renamed: CON.txt -> _CON.txt\r\n"
            "renamed: what?.txt -> what_.txt\r\n"
            "unsafe entry name (0x800B)\r\n");
  // Renamed only: success.
  const std::filesystem::path renamed = dir.Write("r.zip", Build({Stored("a:b.txt", "ab")}).bytes);
  EXPECT_EQ(Call("x \"" + Win(renamed) + "\" \"-o" + Win(dir / "r") + "\" *.*", &buffer), 0);
  EXPECT_EQ(ListTree(dir / "r"), (Tree{{"a_b.txt", "ab"}}));
  EXPECT_EQ(buffer, "renamed: a:b.txt -> a_b.txt\r\nOK (0x0)\r\n");
}

TEST_F(SevenZipDll, CommandErrors) {
  arc_test::TempDir dir;
  const std::string archive = Win(dir.Write("a.zip", SampleZip()));
  const std::string text = Win(dir.Write("t.txt", "not a zip"));
  const std::string out = Win(dir / "o");
  const struct {
    std::string command;
    int rc;
  } cases[] = {
      {"", arc::kErrBadCommand},
      {"x", arc::kErrBadCommand},
      {"a \"" + archive + "\" \"-o" + out + "\" *.*", arc::kErrUnknownSwitch},
      {"e \"" + archive + "\" \"-o" + out + "\" *.*", arc::kErrUnknownSwitch},
      {"x \"" + archive + "\" \"-o" + out + "\" -r *.*", arc::kErrUnknownSwitch},
      {"x \"" + archive + "\" \"-o" + out + "\" -aoa *.*", arc::kErrUnknownSwitch},
      {"x \"" + archive + "\" \"-o" + out + "\" *.txt", arc::kErrBadCommand},
      {"x \"" + archive + "\" \"-o" + out, arc::kErrBadCommand},  // unterminated quote
      {"x \"" + Win(dir / "missing.zip") + "\" \"-o" + out + "\" *.*", arc::kErrNotFound},
      {"x \"" + text + "\" \"-o" + out + "\" *.*", arc::kErrNotArchive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(Call(c.command), c.rc);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o"));
}

TEST_F(SevenZipDll, CheckArchiveAndVersion) {
  arc_test::TempDir dir;
  const std::string zip = SampleZip();
  EXPECT_NE(check(arc::Utf8ToAnsi(Win(dir.Write("表.zip", zip))).c_str(), 1), 0);
  EXPECT_EQ(check(Win(dir.Write("t.txt", "text")).c_str(), 1), 0);
  // Cut short, it is still a ZIP archive to the check: extracting it names the damage.
  EXPECT_NE(check(Win(dir.Write("cut.zip", zip.substr(0, zip.size() - 4))).c_str(), 1), 0);
  EXPECT_EQ(check(Win(dir.Mkdir("folder")).c_str(), 1), 0);
  EXPECT_EQ(check(Win(dir / "missing.zip").c_str(), 1), 0);
  EXPECT_EQ(check(nullptr, 1), 0);
  EXPECT_NE(version(), 0);
}

TEST_F(SevenZipDll, PasswordDialogAsksAgainWhenWrong) {
  arc_test::TempDir dir;
  const std::string secret(5000, 's');
  const std::filesystem::path archive =
      dir.Write("p.zip", Build({Traditional(Deflated("秘密.txt", secret), "open sesame")}).bytes);
  HWND first_owner = nullptr;
  bool retry_shown_first = true, retry_shown_second = false;
  arc_test::DialogClicker clicker([&] {
    HWND dlg = arc_test::WaitForDialog(arc::dll::kPasswordTitle);
    if (!dlg) return;
    first_owner = GetWindow(dlg, GW_OWNER);
    retry_shown_first = arc_test::ControlVisible(dlg, arc::dll::kIdPasswordRetry);
    arc_test::SetControlText(dlg, arc::dll::kIdPasswordEdit, L"wrong");
    arc_test::ClickButton(dlg, arc::dll::kIdPasswordOk);
    arc_test::WaitUntilClosed(dlg);
    dlg = arc_test::WaitForDialog(arc::dll::kPasswordTitle);
    if (!dlg) return;
    retry_shown_second = arc_test::ControlVisible(dlg, arc::dll::kIdPasswordRetry);
    arc_test::SetControlText(dlg, arc::dll::kIdPasswordEdit, L"open sesame");
    arc_test::ClickButton(dlg, arc::dll::kIdPasswordOk);
  });
  int r = Call("x \"" + Win(archive) + "\" \"-o" + Win(dir / "out") + "\\\\\" *.*");
  clicker.Join();
  EXPECT_EQ(r, 0) << arc::ErrorName(r);
  EXPECT_EQ(first_owner, owner);
  EXPECT_FALSE(retry_shown_first);
  EXPECT_TRUE(retry_shown_second);
  EXPECT_EQ(Summary(ListTree(dir / "out")), Summary(Tree{{"秘密.txt", secret}}));
}

TEST_F(SevenZipDll, PasswordCancelEndsTheJob) {
  arc_test::TempDir dir;
  const std::filesystem::path archive =
      dir.Write("p.zip", Build({Traditional(Stored("deep/er/s.txt", "secret"), "pw"), Stored("z.txt", "plain")}).bytes);
  arc_test::DialogClicker clicker([] { arc_test::ClickWhenShown(arc::dll::kPasswordTitle, arc::dll::kIdPasswordCancel); });
  int r = Call("x \"" + Win(archive) + "\" \"-o" + Win(dir / "out") + "\" *.*");
  clicker.Join();
  EXPECT_EQ(r, arc::kErrCancelled);
  // Nothing was extracted: the folders the job made (the output folder too) are gone.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST_F(SevenZipDll, OverwriteIsAsked) {
  arc_test::TempDir dir;
  const std::filesystem::path archive = dir.Write("o.zip", Build({Stored("a.txt", "new"), Stored("b.txt", "new")}).bytes);
  dir.Write("out/a.txt", "old");
  dir.Write("out/b.txt", "old");
  int questions = 0;
  arc_test::DialogClicker clicker([&] {
    HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
    if (!dlg) return;
    ++questions;
    arc_test::ClickButton(dlg, arc::dll::kIdOverwriteYes);
    arc_test::WaitUntilClosed(dlg);
    dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
    if (!dlg) return;
    ++questions;
    arc_test::ClickButton(dlg, arc::dll::kIdOverwriteNo);
  });
  int r = Call("x \"" + Win(archive) + "\" \"-o" + Win(dir / "out") + "\\\\\" *.*");
  clicker.Join();
  EXPECT_EQ(r, arc::kOk);  // skipping is the user's choice, not a failure
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(ListTree(dir / "out"), (Tree{{"a.txt", "new"}, {"b.txt", "old"}}));
}

}  // namespace

namespace {

// A long job shows the progress window, owned by the caller's window; its Cancel button ends the job
// with 0x800D and leaves no temporary or half-written file.
TEST_F(SevenZipDll, ProgressWindowCancel) {
  arc_test::TempDir dir;
  // Many small AES entries: each costs a key derivation, so the job takes a few seconds. They share
  // one salt and content, so the archive is quick to make.
  const zip_test::RawEntry one = zip_test::Aes(Stored("x", std::string(100, 'a')), "pw");
  std::vector<zip_test::RawEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    zip_test::RawEntry e = one;
    e.name = "f" + std::to_string(i) + ".txt";
    entries.push_back(e);
  }
  const std::filesystem::path archive = dir.Write("many.zip", Build(entries).bytes);
  HWND progress_owner = nullptr;
  bool typed = false;
  arc_test::DialogClicker clicker([&] {
    HWND pw = arc_test::WaitForDialog(arc::dll::kPasswordTitle);
    if (!pw) return;
    arc_test::SetControlText(pw, arc::dll::kIdPasswordEdit, L"pw");
    arc_test::ClickButton(pw, arc::dll::kIdPasswordOk);
    typed = true;
    HWND win = arc_test::WaitForDialog(L"7-ZIP32.DLL - 解凍");
    if (!win) return;
    progress_owner = GetWindow(win, GW_OWNER);
    arc_test::ClickButton(win, arc::dll::kIdProgressCancel);
  });
  int r = Call("x \"" + Win(archive) + "\" \"-o" + Win(dir / "out") + "\" *.*");
  clicker.Join();
  EXPECT_TRUE(typed);
  EXPECT_EQ(r, arc::kErrCancelled);
  EXPECT_EQ(progress_owner, owner);
  auto tree = ListTree(dir / "out");
  EXPECT_LT(tree.size(), 3000u);
  for (const auto& [name, data] : tree) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_EQ(data, std::string(100, 'a')) << name;
  }
}

}  // namespace
