// The ZIP driver against a recording binding: the exact command of every job, the overwrite
// question on a real existing archive, the password box, the missing-DLL box, the short list
// path and the failure codes.
#include <functional>

#include "driver_test_support.h"
#include "drivers/Zipapi.h"

namespace {

using namespace driver_test;

// Also notes, at the moment Zip is called, whether a file exists at `watch`.
class WatchingDlls : public RecordingDlls {
 public:
  // An empty `watch` records false for a call, so a test that doesn't care about the archive can
  // leave it alone.
  std::wstring watch;
  // One entry per Zip call, in call order. Nothing here empties it, so a test that runs several
  // jobs has to clear it along with `calls`.
  std::vector<bool> existedAtCall;
  // The file is looked up before the base class records the call, so the entry shows what the
  // driver had done to the old archive by the time it handed over to the DLL.
  int32_t Zip(HWND window, const std::string& command, char* output, uint32_t size) override {
    existedAtCall.push_back(!watch.empty() && Exists(watch));
    return RecordingDlls::Zip(window, command, output, size);
  }
};

// Runs the driver against `watching` instead of the base fixture's `dlls`, and gives each test a
// real folder in `tmp` for the cases that depend on files on disk.
class ZipDriver : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The loaded marks belong to the binding object, so those the base set on `dlls` don't count
    // for this one.
    for (ArchiverDll d : {ArchiverDll::Tev, ArchiverDll::Zip, ArchiverDll::Unlha, ArchiverDll::SevenZip})
      watching.MarkLoaded(d);
    InstallDlls(&watching);
    // OnlyCall and RunRow read `binding`; left pointing at `dlls`, they would look at a recorder
    // that gets no calls and fail every test that uses them.
    binding = &watching;
  }
  // The whole text of the overwrite box, led by the archive's full path: Yes overwrites, No adds
  // to the archive, Cancel gives up.
  std::wstring OverwriteText(const std::wstring& archive) {
    return archive + L"はすでに存在しています。\r\nファイルを上書きしますか?\r\n"
                     L"(はいで上書き,いいえで追加圧縮,キャンセルで圧縮中止)";
  }
  WatchingDlls watching;
  TempFolder tmp;
};

// These two fit the driver's entries to CommandRow::run. The path goes by reference because the
// driver may rewrite it.
void File(std::wstring& p) { ZipCompressFile(p); }
void Folder(std::wstring& p) { ZipCompressFolder(p); }

// The paths here are meant not to exist on disk: an archive already at one of the targets would
// bring up the overwrite question and break the check for no boxes at the end.
TEST_F(ZipDriver, CommandTable) {
  const Fields same;
  // Both boxes off, so name and folder are the typed ones. A file job cuts the typed name at its
  // last dot, giving D:\out\week.zip, while a folder job keeps it whole, giving
  // D:\out\week.12.zip. The double compression row puts the old extension into the name, old.zip
  // becoming oldzip.zip, so that the archive doesn't land on its own source; that job also sets
  // DoubleFlag back to 0.
  const Fields typed{0, L"week.12", 0, L"D:\\out"};
  const CommandRow rows[] = {
      {"file", File, L"C:\\data\\report.txt", same, 0,
       L"-r -9 \"C:\\data\\report.zip\" \"C:\\data\\\" \"report.txt\"", 0},
      {"file with two dots", File, L"C:\\data\\draft.old.txt", same, 0,
       L"-r -9 \"C:\\data\\draft.old.zip\" \"C:\\data\\\" \"draft.old.txt\"", 0},
      {"file with one dot", File, L"C:\\data\\draft.txt", same, 0,
       L"-r -9 \"C:\\data\\draft.zip\" \"C:\\data\\\" \"draft.txt\"", 0},
      {"file, typed week.12", File, L"C:\\data\\draft.txt", typed, 0,
       L"-r -9 \"D:\\out\\week.zip\" \"C:\\data\\\" \"draft.txt\"", 0},
      {"file, typed folder with its \\", File, L"C:\\data\\draft.txt", {0, L"w 1", 0, L"D:\\out\\"}, 0,
       L"-r -9 \"D:\\out\\w 1.zip\" \"C:\\data\\\" \"draft.txt\"", 0},
      {"double compression", File, L"C:\\data\\old.zip", same, 1,
       L"-r -9 \"C:\\data\\oldzip.zip\" \"C:\\data\\\" \"old.zip\"", 0},
      {"folder keeps its dot", Folder, L"C:\\data\\draft.old", same, 0,
       L"-r -9 \"C:\\data\\draft.old.zip\" \"C:\\data\\draft.old\\\" *.*", 0},
      {"folder, typed week.12 kept whole", Folder, L"C:\\data\\photos", typed, 0,
       L"-r -9 \"D:\\out\\week.12.zip\" \"C:\\data\\photos\\\" *.*", 0},
      {"folder, typed root", Folder, L"C:\\data\\photos", {1, L"", 0, L"D:\\"}, 0,
       L"-r -9 \"D:\\photos.zip\" \"C:\\data\\photos\\\" *.*", 0},
      {"folder leaves the flag alone", Folder, L"C:\\data\\photos", same, 1,
       L"-r -9 \"C:\\data\\photos.zip\" \"C:\\data\\photos\\\" *.*", 1},
  };
  for (const CommandRow& r : rows) {
    SCOPED_TRACE(r.what);
    const RecordingDlls::Call& c = RunRow(r, "Zip");
    // The driver passes no output buffer, so the return code is all it learns from the DLL.
    EXPECT_TRUE(c.outputNull);
    EXPECT_EQ(c.size, 0u);
  }
  // The boxes are not cleared between rows, so this covers the whole table. It also shows that a
  // result of 0 is taken as success here although the recorder writes no archive.
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(ui.inputs.empty());
}

// The list goes by its short path, in double quotes; without a short form the quotes are empty.
TEST_F(ZipDriver, ListUsesTheShortPathOfTheListFile) {
  SetFields({});
  tmp.Mkdir(L"program folder with blanks");
  std::wstring list = tmp.Write(L"program folder with blanks\\rp.lst", "\"memo.txt\"\r\n");
  std::wstring first = L"C:\\Data\\memo.txt";
  // The first item gives both the archive's name and the base folder; the list supplies only the
  // names to pack.
  ZipCompressList(first, list);
  const std::string sent = OnlyCall("Zip").text;
  const std::string head = "-r -9 \"C:\\Data\\memo.zip\" \"C:\\Data\\\" @\"";
  // This has to stop the test on a mismatch, since the slicing below counts on the head being
  // there in full.
  ASSERT_EQ(sent.substr(0, head.size()), head);
  ASSERT_EQ(sent.back(), '"');
  // What lies between the head and the closing quote: the total length less the head and less one
  // for that quote.
  const std::string shortPath = sent.substr(head.size(), sent.size() - head.size() - 1);
  EXPECT_EQ(shortPath.find(' '), std::string::npos) << shortPath;
  // Compared with the system's short form of the list rather than read back through
  // GetLongPathName: Wine makes short names from a hash of the long one, and among the many
  // test folders in Temp two can share one, which sends the way back to the other folder.
  char expected[1024];
  // Asked for in the ANSI form, because the command it is compared with is in the code page as
  // well.
  ASSERT_NE(GetShortPathNameA(A(list).c_str(), expected, sizeof expected), 0u);
  EXPECT_EQ(shortPath, expected);

  // A typed name loses its extension in a list job too.
  watching.calls.clear();
  SetFields({0, L"week.12", 0, L"D:\\out"});
  ZipCompressList(first, list);
  const std::string typedHead = "-r -9 \"D:\\out\\week.zip\" \"C:\\Data\\\" @\"";
  EXPECT_EQ(OnlyCall("Zip").text.substr(0, typedHead.size()), typedHead);

  watching.calls.clear();
  SetFields({});
  // The driver doesn't stop at the empty list name. It makes the call and leaves it to the DLL's
  // code, scripted here, to bring up the failure box.
  watching.results["Zip"] = 0x8020;
  std::wstring missing = tmp / L"no such folder\\rp.lst";
  ZipCompressList(first, missing);
  EXPECT_EQ(OnlyCall("Zip").text, "-r -9 \"C:\\Data\\memo.zip\" \"C:\\Data\\\" @\"\"");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"圧縮に失敗しました。Error Code:0x8020");
}

TEST_F(ZipDriver, NoExistingArchiveNoPasswordNoQuestion) {
  SetFields({});
  std::wstring source = tmp.Write(L"report.txt", "x");
  ZipCompressFile(source);
  EXPECT_EQ(OnlyCall("Zip").text, A(L"-r -9 \"" + tmp.path() + L"\\report.zip\" \"" + tmp.path() +
                              L"\\\" \"report.txt\""));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(ui.inputs.empty());
}

TEST_F(ZipDriver, OverwriteQuestionYesNoCancel) {
  SetFields({});
  std::wstring source = tmp.Write(L"report.txt", "x");
  const std::wstring archive = tmp / L"report.zip";
  // The command of a plain job. The No case swaps its first two characters, "-r", for "-u -r",
  // which leaves "-u -r -9" and the same paths.
  const std::wstring built =
      L"-r -9 \"" + archive + L"\" \"" + tmp.path() + L"\\\" \"report.txt\"";
  watching.watch = archive;
  const struct {
    int answer;
    bool called;
    std::wstring command;
    bool existedAtCall;
    bool keptAfter;
  } cases[] = {
      // The recording binding writes no archive: after Yes that is a failure, and the old
      // archive is back.
      {IDYES, true, built, false, true},
      // Add: "-u" before the recursion switch, so that a folder's subfolders are added to as well.
      {IDNO, true, L"-u -r" + built.substr(2), true, true},
      {IDCANCEL, false, L"", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Written anew for each answer, so that every round starts with an archive to ask about
    // whatever the last one did to it.
    tmp.Write(L"report.zip", "old archive");
    watching.calls.clear();
    watching.existedAtCall.clear();
    ui.boxes.clear();
    ui.boxAnswers = {c.answer};
    // A fresh copy for each round, since the driver may change the string it is given.
    std::wstring path = source;
    ZipCompressFile(path);
    ASSERT_GE(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, OverwriteText(archive));
    EXPECT_EQ(ui.boxes[0].title, L"上書き確認");
    EXPECT_EQ(ui.boxes[0].flags, UINT(MB_YESNOCANCEL | MB_ICONINFORMATION));
    if (c.called) {
      EXPECT_EQ(OnlyCall("Zip").text, A(c.command));
      EXPECT_EQ(watching.existedAtCall.at(0), c.existedAtCall);
      // The recorder returns 0, so the failure is found by the archive missing after the call, and
      // the box shows code 0x0.
      if (c.answer == IDYES) {
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes[1].text, L"圧縮に失敗しました。Error Code:0x0");
      } else {
        EXPECT_EQ(ui.boxes.size(), 1u);
      }
    } else {
      EXPECT_TRUE(watching.calls.empty());
      ASSERT_EQ(ui.boxes.size(), 2u);
      EXPECT_EQ(ui.boxes[1].text, L"圧縮をキャンセルしました。");
      EXPECT_EQ(ui.boxes[1].title, L"てぶろ～く");
      EXPECT_EQ(ui.boxes[1].flags, UINT(MB_OK | MB_ICONERROR));
    }
    // For Yes this is the telling check: the archive was away during the call and is there again
    // after the failure. Only its presence is compared, not its content.
    EXPECT_EQ(Exists(archive), c.keptAfter);
  }
  EXPECT_EQ(ui.unexpected, 0);
}

// The overwrite question is about files: a folder of the archive's name is the archiver's matter.
TEST_F(ZipDriver, AFolderAtTheArchivePathIsNotAskedAbout) {
  SetFields({});
  std::wstring source = tmp.Write(L"report.txt", "x");
  tmp.Mkdir(L"report.zip");
  ZipCompressFile(source);
  // The returned call is not needed; OnlyCall itself reports a failure unless exactly one Zip call
  // was made.
  OnlyCall("Zip");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ZipDriver, PasswordIsQuotedWithItsQuotesDoubled) {
  std::wstring source = tmp.Write(L"report.txt", "x");
  // The part of the command behind the password, which goes in between "-r" and "-9".
  const std::wstring tail = L" -9 \"" + tmp.path() + L"\\report.zip\" \"" + tmp.path() +
                            L"\\\" \"report.txt\"";
  // Quotes go around every password and each quote inside is doubled, so a lone quote becomes
  // four: opening, the doubled one, closing. A single blank counts as a password; the empty answer
  // that cancels has its own test.
  const struct {
    std::wstring typed, inserted;
  } cases[] = {
      {L"secret", L"\"secret\""},
      {L"two words", L"\"two words\""},
      {L"say \"hi\" -x", L"\"say \"\"hi\"\" -x\""},
      {L" ", L"\" \""},
      {L"\"", L"\"\"\"\""},
      {L"パス ワード", L"\"パス ワード\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.typed));
    watching.calls.clear();
    ui.inputs.clear();
    // The last value ticks the password box; the others are the defaults.
    SetFields({1, L"", 1, L"", 0, 1});
    ui.inputAnswers = {c.typed};
    std::wstring path = source;
    ZipCompressFile(path);
    ASSERT_EQ(ui.inputs.size(), 1u);
    EXPECT_EQ(ui.inputs[0].prompt,
              L"パスワードを入力してくだい。\r\nキャンセルまたは空白値を入力すると圧縮は中止されます。");
    EXPECT_EQ(ui.inputs[0].title, L"パスワード入力");
    EXPECT_EQ(ui.inputs[0].defaultText, L"");
    EXPECT_EQ(OnlyCall("Zip").text, A(L"-r -P " + c.inserted + tail));
  }
  EXPECT_TRUE(ui.boxes.empty());
}

// Without the update switch the password follows "-r"; here it follows "-u", and "-r -9" comes
// after it. In both cases it stands right behind the first switch.
TEST_F(ZipDriver, PasswordAfterNoGoesBehindTheUpdateSwitch) {
  std::wstring source = tmp.Write(L"report.txt", "x");
  tmp.Write(L"report.zip", "old");
  SetFields({1, L"", 1, L"", 0, 1});
  ui.boxAnswers = {IDNO};
  ui.inputAnswers = {L"a b"};
  ZipCompressFile(source);
  EXPECT_EQ(OnlyCall("Zip").text, A(L"-u -P \"a b\" -r -9 \"" + tmp.path() + L"\\report.zip\" \"" +
                              tmp.path() + L"\\\" \"report.txt\""));
}

TEST_F(ZipDriver, PasswordBoxOnlyForTheValueOne) {
  std::wstring source = tmp.Write(L"report.txt", "x");
  // 2 is neither off nor on, so a driver that merely tested for nonzero would ask for a password
  // here.
  SetFields({1, L"", 1, L"", 0, 2});
  ZipCompressFile(source);
  EXPECT_TRUE(ui.inputs.empty());
  EXPECT_EQ(OnlyCall("Zip").text.substr(0, 6), "-r -9 ");
}

// Cancel (or an empty answer) stops silently; after a Yes the old archive is still there.
TEST_F(ZipDriver, GivingUpAtThePasswordKeepsTheOldArchive) {
  std::wstring source = tmp.Write(L"report.txt", "x");
  const std::wstring archive = tmp.Write(L"report.zip", "old");
  SetFields({1, L"", 1, L"", 0, 1});
  ui.boxAnswers = {IDYES};
  ui.inputAnswers = {L""};
  ZipCompressFile(source);
  EXPECT_TRUE(watching.calls.empty());
  EXPECT_EQ(ui.boxes.size(), 1u);  // the question only
  EXPECT_EQ(ui.inputs.size(), 1u);
  EXPECT_TRUE(Exists(archive));

  // With a password the old archive goes right before the call.
  watching.watch = archive;
  ui.boxAnswers = {IDYES};
  ui.inputAnswers = {L"pw"};
  ZipCompressFile(source);
  // A count of one also confirms that the abandoned first job never reached the DLL.
  ASSERT_EQ(watching.existedAtCall.size(), 1u);
  EXPECT_FALSE(watching.existedAtCall[0]);
}

// The code page would turn the last letter into "?", and the archive would be locked with "caf?"
// instead of what was typed. Unlike a cancelled prompt, this is told in a box.
TEST_F(ZipDriver, PasswordTheCodePageCannotHoldIsRefused) {
  std::wstring source = tmp.Write(L"report.txt", "x");
  SetFields({1, L"", 1, L"", 0, 1});
  ui.inputAnswers = {L"caf\u00e9"};
  ZipCompressFile(source);
  EXPECT_TRUE(watching.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"パスワードに使用できない文字が含まれています。\r\n圧縮を中止しました。");
  EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
  EXPECT_EQ(ui.boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
}

TEST_F(ZipDriver, OldArchiveThatCannotBeDeletedStopsTheJob) {
  std::wstring source = tmp.Write(L"report.txt", "x");
  const std::wstring archive = tmp.Write(L"report.zip", "old");
  SetFields({});
  // Read-only.
  SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_READONLY);
  ui.boxAnswers = {IDYES};
  ZipCompressFile(source);
  EXPECT_TRUE(watching.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].title, L"Failed");
  EXPECT_EQ(ui.boxes[1].flags, UINT(MB_OK | MB_ICONERROR));
  EXPECT_EQ(ui.boxes[1].text, archive + L"を削除できませんでした。\r\n"
                                       L"ファイルが読み取り専用か、他のプログラムが使用中です。圧縮を中止しました。");
  EXPECT_TRUE(Exists(archive));
  // Made writable again so that in the second half the open handle alone stands in the way.
  SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Held open by another program, without leave to delete it.
  HANDLE held = CreateFileW(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Emptied so that the count of two below covers this job only: the question and the failure.
  ui.boxes.clear();
  ui.boxAnswers = {IDYES};
  ZipCompressFile(source);
  // Closed before the checks, because a failing ASSERT leaves the test at once and would keep the
  // handle open.
  CloseHandle(held);
  EXPECT_TRUE(watching.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].title, L"Failed");
  EXPECT_TRUE(Exists(archive));
}

// AppState.HasZipDll decides, even though the binding has the DLL marked as loaded. The password
// box is ticked and DoubleFlag set to show that the job ends before any prompt and still clears
// the flag.
TEST_F(ZipDriver, MissingDllIsToldAndNothingCalled) {
  AppState.HasZipDll = false;
  SetFields({1, L"", 1, L"", 0, 1});
  AppState.DoubleFlag = 1;
  std::wstring source = tmp.Write(L"old.zip", "x");
  ZipCompressFile(source);
  EXPECT_TRUE(watching.calls.empty());
  EXPECT_TRUE(ui.inputs.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            L"ZIP32J.DLL+ZIP32.DLL(もしくはZIP32J.DLL+IZIP32J.DLL)が\r\n"
            L"導入されていないため、圧縮が行えません。");
  EXPECT_EQ(ui.boxes[0].title, L"Error");
  EXPECT_EQ(ui.boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
  EXPECT_EQ(AppState.DoubleFlag, 0);
}

TEST_F(ZipDriver, FailureCodesInHexadecimal) {
  SetFields({});
  // Any result but 0 is a failure, positive or negative. The code is shown as the unsigned 32-bit
  // value in capitals without leading zeros, so -1 reads FFFFFFFF and 0xabc reads ABC.
  const std::pair<int32_t, std::wstring> cases[] = {
      {1, L"1"},          {0xabc, L"ABC"},           {0x8020, L"8020"}, {0x7FFFFFFF, L"7FFFFFFF"},
      {-1, L"FFFFFFFF"},  {-2, L"FFFFFFFE"},         {INT32_MIN, L"80000000"},
      {-0x1000, L"FFFFF000"},
  };
  for (const auto& [code, hex] : cases) {
    ui.boxes.clear();
    watching.results["Zip"] = code;
    // No such file is needed: the driver makes the call anyway, and with no archive there the
    // failure is the only box.
    std::wstring path = L"C:\\nowhere\\x.txt";
    ZipCompressFile(path);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"圧縮に失敗しました。Error Code:0x" + hex);
    EXPECT_EQ(ui.boxes[0].title, L"Failed");
    EXPECT_EQ(ui.boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
  }
}

TEST_F(ZipDriver, PathsAreUsedAsTheCodePageGivesThemBack) {
  SetFields({});
  std::wstring path = L"C:\\data\\r\u00e9sum\u00e9.txt";
  ZipCompressFile(path);
  // The caller's own string is changed. Archive name, folder and file name are then all built from
  // the converted path, so they agree with each other in the command.
  EXPECT_EQ(path, L"C:\\data\\r?sum?.txt");
  EXPECT_EQ(OnlyCall("Zip").text, "-r -9 \"C:\\data\\r?sum?.zip\" \"C:\\data\\\" \"r?sum?.txt\"");
}

}  // namespace
