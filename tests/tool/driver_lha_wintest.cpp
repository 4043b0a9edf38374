// The LZH driver against a recording binding: the exact command of every job, the overwrite
// question on a real existing archive, the output argument of both kinds of call, the failures.
#include <functional>

#include "driver_test_support.h"
#include "drivers/Lhaapi.h"

namespace {

using namespace driver_test;

// The rows name this path but no row opens it. The expected list commands spell it out after the
// @, so a change here must be repeated in those rows.
const std::wstring kList = L"C:\\prog\\rp.lst";

// The wrappers give the jobs the one signature that CommandRow::run accepts. The path goes in as a
// modifiable reference because a driver writes the converted path back into it.
void File(std::wstring& p) { LhaCompressFile(p); }
void Folder(std::wstring& p) { LhaCompressFolder(p); }
// The job gets a copy of kList, so nothing it does to its second argument can reach the shared
// constant or a later row.
void List(std::wstring& p) {
  std::wstring list = kList;
  LhaCompressList(p, list);
}
void Extract(std::wstring& p) { LhaExtract(p); }

class LhaDriver : public DriverTest {
 protected:
  // The overwrite tests need a real archive on disk. The command table uses paths that are plain
  // text and expects no archive to exist there, since an existing one would bring up the question.
  TempFolder tmp;
};

TEST_F(LhaDriver, CommandTable) {
  const Fields same;
  // Both boxes are off, so name and folder are the typed ones. The name is cut at its last dot and
  // a separator is added: week.12 in D:\out gives D:\out\week.lzh.
  const Fields typed{0, L"week.12", 0, L"D:\\out"};
  const Fields make{1, L"", 1, L"", 1};
  const CommandRow rows[] = {
      {"file", File, L"C:\\data\\report.txt", same, 0,
       L"a -y1 -h2 -jm2 \"C:\\data\\report.lzh\" \"C:\\data\\\" \"report.txt\"", 0},
      {"file, typed week.12", File, L"C:\\data\\report.txt", typed, 0,
       L"a -y1 -h2 -jm2 \"D:\\out\\week.lzh\" \"C:\\data\\\" \"report.txt\"", 0},
      {"file, typed folder with its \\", File, L"C:\\data\\report.txt", {0, L"w 1", 0, L"D:\\out\\"}, 0,
       L"a -y1 -h2 -jm2 \"D:\\out\\w 1.lzh\" \"C:\\data\\\" \"report.txt\"", 0},
      {"double compression", File, L"C:\\data\\old.lzh", same, 1,
       L"a -y1 -h2 -jm2 \"C:\\data\\oldlzh.lzh\" \"C:\\data\\\" \"old.lzh\"", 0},
      {"folder", Folder, L"C:\\data\\photos", same, 0,
       L"a -d1 -y1 -h2 -jm2 \"C:\\data\\photos.lzh\" \"C:\\data\\photos\\\" *.*", 0},
      {"folder with a dot loses it", Folder, L"C:\\data\\draft.old", same, 0,
       L"a -d1 -y1 -h2 -jm2 \"C:\\data\\draft.lzh\" \"C:\\data\\draft.old\\\" *.*", 0},
      {"folder, typed week.12", Folder, L"C:\\data\\photos", typed, 0,
       L"a -d1 -y1 -h2 -jm2 \"D:\\out\\week.lzh\" \"C:\\data\\photos\\\" *.*", 0},
      {"folder leaves the flag alone", Folder, L"C:\\data\\photos", same, 1,
       L"a -d1 -y1 -h2 -jm2 \"C:\\data\\photos.lzh\" \"C:\\data\\photos\\\" *.*", 1},
      {"list: no source folder", List, L"C:\\Data\\memo.txt", same, 0,
       L"a -y1 -h2 -jm2 \"C:\\Data\\memo.lzh\" @\"C:\\prog\\rp.lst\"", 0},
      {"list, typed", List, L"C:\\Data\\Photos", typed, 1,
       L"a -y1 -h2 -jm2 \"D:\\out\\week.lzh\" @\"C:\\prog\\rp.lst\"", 1},
      {"extract beside", Extract, L"C:\\data\\photos.lzh", same, 0,
       L"e -x1 -d1 -u3 -jyc \"C:\\data\\photos.lzh\" \"C:\\data\\\" *.*", 0},
      {"extract beside into a new folder", Extract, L"C:\\data\\photos.lzh", make, 0,
       L"e -x1 -d1 -u3 -jyc \"C:\\data\\photos.lzh\" \"C:\\data\\photos\\\" *.*", 0},
      {"extract to D:\\", Extract, L"C:\\data\\photos.lzh", {1, L"", 0, L"D:\\"}, 0,
       L"e -x1 -d1 -u3 -jyc \"C:\\data\\photos.lzh\" \"D:\\\" *.*", 0},
      {"extract to D:\\out", Extract, L"C:\\data\\photos.lzh", {1, L"", 0, L"D:\\out"}, 0,
       L"e -x1 -d1 -u3 -jyc \"C:\\data\\photos.lzh\" \"D:\\out\\\" *.*", 0},
      {"extract to D:\\out\\", Extract, L"C:\\data\\photos.lzh", {1, L"", 0, L"D:\\out\\"}, 0,
       L"e -x1 -d1 -u3 -jyc \"C:\\data\\photos.lzh\" \"D:\\out\\\\\" *.*", 0},
      {"extract to D:\\out\\, new folder", Extract, L"C:\\data\\photos.lzh", {1, L"", 0, L"D:\\out\\", 1}, 0,
       L"e -x1 -d1 -u3 -jyc \"C:\\data\\photos.lzh\" \"D:\\out\\\\photos\\\" *.*", 0},
      {"empty base name, new folder", Extract, L"C:\\data\\.lzh", make, 0,
       L"e -x1 -d1 -u3 -jyc \"C:\\data\\.lzh\" \"C:\\data\\\" *.*", 0},
  };
  for (const CommandRow& r : rows) {
    SCOPED_TRACE(r.what);
    // The reference points into the recorded calls and is good until the next row clears them.
    const RecordingDlls::Call& c = RunRow(r, "Unlha");
    EXPECT_EQ(c.size, 0u);
    // Compression passes no output; extraction an empty string.
    const bool extract = r.command[0] == L'e';
    // The recorded text is empty for both kinds of call, so this flag is what tells a null pointer
    // from an empty string.
    EXPECT_EQ(c.outputNull, !extract);
    EXPECT_EQ(c.output, "");
  }
  // Boxes pile up over the whole table, so this one check covers a question or a failure message
  // from any row.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(LhaDriver, OverwriteQuestionForFileFolderAndList) {
  // The typed name "out" makes all three jobs aim at the same out.lzh beside their source, so one
  // old file raises the question for each.
  SetFields({0, L"out", 1, L""});
  std::wstring file = tmp.Write(L"a.txt", "x");
  std::wstring folder = tmp.Mkdir(L"photos");
  std::wstring list = tmp.Write(L"rp.lst", "");
  const std::wstring archive = tmp / L"out.lzh";
  const std::wstring dir = tmp.path() + L"\\";
  // Each lambda hands over a fresh copy of its paths, because a job may rewrite them and the same
  // job runs once per answer. The string is the command expected when the old archive is replaced.
  const struct {
    const char* what;
    std::function<void()> run;
    std::wstring built;
  } jobs[] = {
      {"file", [&] { std::wstring p = file; LhaCompressFile(p); },
       L"a -y1 -h2 -jm2 \"" + archive + L"\" \"" + dir + L"\" \"a.txt\""},
      {"folder", [&] { std::wstring p = folder; LhaCompressFolder(p); },
       L"a -d1 -y1 -h2 -jm2 \"" + archive + L"\" \"" + folder + L"\\\" *.*"},
      {"list", [&] { std::wstring p = file, l = list; LhaCompressList(p, l); },
       L"a -y1 -h2 -jm2 \"" + archive + L"\" @\"" + list + L"\""},
  };
  const std::wstring question = archive +
                                L"はすでに存在しています。\r\nファイルを上書きしますか?\r\n"
                                L"(はいで上書き,いいえで追加圧縮,キャンセルで圧縮中止)";
  for (const auto& job : jobs) {
    for (int answer : {IDYES, IDNO, IDCANCEL}) {
      SCOPED_TRACE(std::string(job.what) + " " + std::to_string(answer));
      // Each round starts from the same old archive, so the content check below cannot pass on
      // what an earlier round left.
      tmp.Write(L"out.lzh", "old");
      dlls.calls.clear();
      ui.boxes.clear();
      // One answer is scripted, for the question. The message box that may follow has none, and
      // the count of unexpected boxes must still be zero at the end.
      ui.boxAnswers = {answer};
      job.run();
      // The assertion guards the indexing below: it leaves the test when no box was shown.
      ASSERT_GE(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, question);
      EXPECT_EQ(ui.boxes[0].title, L"上書き確認");
      EXPECT_EQ(ui.boxes[0].flags, UINT(MB_YESNOCANCEL | MB_ICONINFORMATION));
      if (answer == IDCANCEL) {
        // Cancel has to be handled before the DLL is reached, and the old archive stays.
        EXPECT_TRUE(dlls.calls.empty());
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes[1].text, L"圧縮をキャンセルしました。");
        EXPECT_EQ(ui.boxes[1].title, L"Failed");
        EXPECT_EQ(ui.boxes[1].flags, UINT(MB_OK | MB_ICONERROR));
        EXPECT_TRUE(Exists(archive));
      } else {
        // After No the job adds to the archive: the leading "a" becomes "u" and the rest stays, so
        // "a -y1 ..." turns into "u -y1 ...".
        const std::wstring want = answer == IDYES ? job.built : L"u" + job.built.substr(1);
        EXPECT_EQ(OnlyCall("Unlha").text, A(want));
        // The recording binding writes no archive: after Yes that is a failure, and the old
        // archive is back.
        EXPECT_EQ(ReadAll(archive), "old");
        // The DLL returned 0, so the message carries 0x0: after Yes a missing archive counts as a
        // failure by itself. After No the old file is still in place and the same 0 is a success.
        if (answer == IDYES) {
          ASSERT_EQ(ui.boxes.size(), 2u);
          EXPECT_EQ(ui.boxes[1].text, L"圧縮に失敗しました。Error Code:0x0");
        } else {
          EXPECT_EQ(ui.boxes.size(), 1u);
        }
      }
    }
  }
  EXPECT_EQ(ui.unexpected, 0);
}

TEST_F(LhaDriver, OldArchiveThatCannotBeDeletedStopsTheJob) {
  SetFields({});
  std::wstring file = tmp.Write(L"a.txt", "x");
  const std::wstring archive = tmp.Write(L"a.lzh", "old");
  // The attribute makes Windows refuse to delete the file, which the driver first finds out after
  // the Yes.
  SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_READONLY);
  ui.boxAnswers = {IDYES};
  LhaCompressFile(file);
  // The attribute is cleared before the checks, since a failing assertion would leave the test
  // with a read-only file in the temporary folder.
  SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(dlls.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, archive + L"を削除できませんでした。\r\n"
                                       L"ファイルが読み取り専用か、他のプログラムが使用中です。圧縮を中止しました。");
  EXPECT_EQ(ui.boxes[1].title, L"Failed");
  EXPECT_EQ(ui.boxes[1].flags, UINT(MB_OK | MB_ICONERROR));
  EXPECT_TRUE(Exists(archive));
}

TEST_F(LhaDriver, FailureCodesInHexadecimal) {
  SetFields({});
  // The code is printed as an unsigned 32-bit number in capitals without leading zeros: 0x8006
  // gives 8006 and -1 gives FFFFFFFF. Negative values are failures as well.
  const std::pair<int32_t, std::wstring> cases[] = {
      {0x8006, L"8006"}, {-1, L"FFFFFFFF"}, {INT32_MIN, L"80000000"}, {0x7FFFFFFF, L"7FFFFFFF"}};
  for (const auto& [code, hex] : cases) {
    dlls.results["Unlha"] = code;
    for (bool extract : {false, true}) {
      ui.boxes.clear();
      // The path is made anew for each job because the job may rewrite it. No archive may exist
      // there, or compression would ask its question first.
      std::wstring path = L"C:\\nowhere\\x.lzh";
      if (extract) {
        LhaExtract(path);
      } else {
        LhaCompressFile(path);
      }
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text,
                (extract ? L"解凍に失敗しました。Error Code:0x" : L"圧縮に失敗しました。Error Code:0x") + hex);
      EXPECT_EQ(ui.boxes[0].title, L"Failed");
      EXPECT_EQ(ui.boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
    }
  }
}

TEST_F(LhaDriver, PathsAreUsedAsTheCodePageGivesThemBack) {
  SetFields({});
  // The test needs an ANSI code page without é, such as the Japanese one. Each é then becomes one
  // question mark, not a plain e.
  std::wstring path = L"C:\\data\\r\u00e9sum\u00e9.lzh";
  LhaExtract(path);
  EXPECT_EQ(path, L"C:\\data\\r?sum?.lzh");
  EXPECT_EQ(OnlyCall("Unlha").text, "e -x1 -d1 -u3 -jyc \"C:\\data\\r?sum?.lzh\" \"C:\\data\\\" *.*");
}

}  // namespace
