// The TEV driver against a recording binding: the exact command of every job, the archive's
// place and name from the window's fields, double compression, and the failure messages.
#include <functional>

#include "driver_test_support.h"
#include "drivers/Tevapi.h"

namespace {

using namespace driver_test;

// This driver sends the list path without quotes, right after the @, so the expected text holds
// only as long as this path is repeated there exactly.
const std::wstring kList = L"C:\\prog\\rp.lst";

// The wrappers bring the jobs to the signature that the table and the result test store. The
// reference lets a job hand back the converted path.
void File(std::wstring& p) { TevCompressFile(p); }
void Folder(std::wstring& p) { TevCompressFolder(p); }
// The second argument is a local copy, which keeps kList unchanged for the rows that follow.
void List(std::wstring& p) {
  std::wstring list = kList;
  TevCompressList(p, list);
}
void Extract(std::wstring& p) { TevExtract(p); }

// No temporary folder is needed, as the paths in these tests are only text that ends up in a
// command.
class TevDriver : public DriverTest {};

TEST_F(TevDriver, CommandTable) {
  const Fields same;                                   // both check boxes on
  const Fields typed{0, L"week 12", 0, L"D:\\out"};    // name and folder typed
  const Fields typedSep{0, L"week 12", 0, L"D:\\out\\"};
  // Extraction then appends the archive's base name: photos.tev goes to C:\data\photos\. An empty
  // base name, as in .tev, adds no folder and no second separator.
  const Fields make{1, L"", 1, L"", 1};
  // The archive name is cut at the last dot, typed or not: backup.2005.1 gives backup.2005.tev,
  // and the folder draft.old gives draft.tev. For double compression "tev" is added after the cut,
  // so new.x becomes newtev.tev. Only the file job clears the flag. A list job takes the parent of
  // its first item as the source folder, even if that item is itself a folder: C:\Data\Photos
  // gives C:\Data\.
  const CommandRow rows[] = {
      {"file", File, L"C:\\data\\report.txt", same, 0,
       L"a \"C:\\data\\report.tev\" \"C:\\data\\\" \"report.txt\"", 0},
      {"file, typed name with a blank, typed folder", File, L"C:\\a\\b.txt", typed, 0,
       L"a \"D:\\out\\week 12.tev\" \"C:\\a\\\" \"b.txt\"", 0},
      {"typed folder with its own \\", File, L"C:\\a\\b.txt", typedSep, 0,
       L"a \"D:\\out\\week 12.tev\" \"C:\\a\\\" \"b.txt\"", 0},
      {"typed name, several dots", File, L"C:\\a\\b.txt", {0, L"backup.2005.1", 1, L""}, 0,
       L"a \"C:\\a\\backup.2005.tev\" \"C:\\a\\\" \"b.txt\"", 0},
      {"typed name, no dot", File, L"C:\\a\\b.txt", {0, L"backup", 1, L""}, 0,
       L"a \"C:\\a\\backup.tev\" \"C:\\a\\\" \"b.txt\"", 0},
      {"file named after itself, several dots", File, L"C:\\a\\draft.old.txt", same, 0,
       L"a \"C:\\a\\draft.old.tev\" \"C:\\a\\\" \"draft.old.txt\"", 0},
      {"double compression", File, L"C:\\data\\old.tev", same, 1,
       L"a \"C:\\data\\oldtev.tev\" \"C:\\data\\\" \"old.tev\"", 0},
      {"double compression, typed name", File, L"C:\\data\\old.tev", {0, L"new.x", 1, L""}, 1,
       L"a \"C:\\data\\newtev.tev\" \"C:\\data\\\" \"old.tev\"", 0},
      {"folder", Folder, L"C:\\data\\photos", same, 0,
       L"a \"C:\\data\\photos.tev\" \"C:\\data\\photos\\\" *.*", 0},
      {"folder with a dot loses it", Folder, L"C:\\data\\draft.old", same, 0,
       L"a \"C:\\data\\draft.tev\" \"C:\\data\\draft.old\\\" *.*", 0},
      {"folder, typed name and folder", Folder, L"C:\\data\\photos", {0, L"week.12", 0, L"D:\\"}, 0,
       L"a \"D:\\week.tev\" \"C:\\data\\photos\\\" *.*", 0},
      {"folder leaves the flag alone", Folder, L"C:\\data\\photos", same, 1,
       L"a \"C:\\data\\photos.tev\" \"C:\\data\\photos\\\" *.*", 1},
      {"list", List, L"C:\\data\\memo.txt", same, 0,
       L"a \"C:\\data\\memo.tev\" \"C:\\data\\\" @C:\\prog\\rp.lst", 0},
      {"list, first item a folder", List, L"C:\\Data\\Photos", typed, 0,
       L"a \"D:\\out\\week 12.tev\" \"C:\\Data\\\" @C:\\prog\\rp.lst", 0},
      {"list leaves the flag alone", List, L"C:\\data\\old.tev", same, 1,
       L"a \"C:\\data\\old.tev\" \"C:\\data\\\" @C:\\prog\\rp.lst", 1},
      {"extract beside", Extract, L"C:\\data\\photos.tev", same, 0,
       L"x \"C:\\data\\photos.tev\" \"C:\\data\\\" *.*", 0},
      {"extract beside into a new folder", Extract, L"C:\\data\\photos.tev", make, 0,
       L"x \"C:\\data\\photos.tev\" \"C:\\data\\photos\\\" *.*", 0},
      {"extract to D:\\", Extract, L"C:\\data\\photos.tev", {1, L"", 0, L"D:\\"}, 0,
       L"x \"C:\\data\\photos.tev\" \"D:\\\" *.*", 0},
      {"extract to D:\\out", Extract, L"C:\\data\\photos.tev", {1, L"", 0, L"D:\\out"}, 0,
       L"x \"C:\\data\\photos.tev\" \"D:\\out\\\" *.*", 0},
      {"extract to D:\\out\\", Extract, L"C:\\data\\photos.tev", {1, L"", 0, L"D:\\out\\"}, 0,
       L"x \"C:\\data\\photos.tev\" \"D:\\out\\\\\" *.*", 0},
      {"extract to D:\\out, new folder", Extract, L"C:\\data\\photos.tev", {1, L"", 0, L"D:\\out", 1}, 0,
       L"x \"C:\\data\\photos.tev\" \"D:\\out\\photos\\\" *.*", 0},
      {"extract to D:\\, new folder", Extract, L"C:\\data\\photos.tev", {1, L"", 0, L"D:\\", 1}, 0,
       L"x \"C:\\data\\photos.tev\" \"D:\\photos\\\" *.*", 0},
      {"empty base name, new folder", Extract, L"C:\\data\\.tev", make, 0,
       L"x \"C:\\data\\.tev\" \"C:\\data\\\" *.*", 0},
      {"extract leaves the flag alone", Extract, L"C:\\data\\photos.tev", same, 1,
       L"x \"C:\\data\\photos.tev\" \"C:\\data\\\" *.*", 1},
      {"Japanese names", File, L"C:\\データ\\報告書.txt", {0, L"週報", 0, L"D:\\出力"}, 0,
       L"a \"D:\\出力\\週報.tev\" \"C:\\データ\\\" \"報告書.txt\"", 0},
  };
  for (const CommandRow& r : rows) {
    SCOPED_TRACE(r.what);
    // Clearing per row ties a stray box to the row named in the trace.
    ui.boxes.clear();
    // RunRow has already checked command, window and flag, so its returned call is not needed.
    RunRow(r, "Tevmain");
    EXPECT_TRUE(ui.boxes.empty());  // a success shows nothing
  }
}

TEST_F(TevDriver, ZeroIsAFailureAndAnyOtherValueASuccess) {
  SetFields({});
  // All four jobs must treat the result alike. Only the verb in the message differs between
  // compressing and extracting.
  const struct {
    std::function<void(std::wstring&)> run;
    std::wstring text;
  } ops[] = {
      {File, L"圧縮に失敗しました。Error Code:0x0"},
      {Folder, L"圧縮に失敗しました。Error Code:0x0"},
      {List, L"圧縮に失敗しました。Error Code:0x0"},
      {Extract, L"解凍に失敗しました。Error Code:0x0"},
  };
  for (const auto& op : ops) {
    ui.boxes.clear();
    // The result has to be set back to 0 for each job, because the loop over the successes ends
    // with INT32_MIN in place.
    dlls.results["Tevmain"] = 0;
    // The same variable serves every run of a job. It is plain ASCII, so the conversion to the
    // code page leaves it as it is.
    std::wstring path = L"C:\\data\\x.tev";
    op.run(path);
    ASSERT_EQ(ui.boxes.size(), 1u) << op.text;
    EXPECT_EQ(ui.boxes[0].text, op.text);
    EXPECT_EQ(ui.boxes[0].title, L"Failed");
    EXPECT_EQ(ui.boxes[0].flags, UINT(MB_OK | MB_ICONERROR));
    // Negative values count as success for this DLL, while the LHA, ZIP and 7-Zip drivers report
    // -1 as an error.
    for (int32_t success : {1, -1, 0x7FFFFFFF, INT32_MIN}) {
      ui.boxes.clear();
      dlls.results["Tevmain"] = success;
      op.run(path);
      EXPECT_TRUE(ui.boxes.empty()) << success;
    }
  }
}

TEST_F(TevDriver, DoubleFlagIsConsumedWhateverTheResult) {
  SetFields({});
  // The job is made to fail on purpose. A flag that survived the failure would add "tev" to the
  // name in the next file job, which may have nothing to do with this one.
  dlls.results["Tevmain"] = 0;
  AppState.DoubleFlag = 1;
  std::wstring path = L"C:\\data\\old.tev";
  TevCompressFile(path);
  EXPECT_EQ(AppState.DoubleFlag, 0);
  // at() throws when no call was recorded, so a missing call ends the test instead of reading past
  // the vector.
  EXPECT_EQ(dlls.calls.at(0).text, A(L"a \"C:\\data\\oldtev.tev\" \"C:\\data\\\" \"old.tev\""));
  ASSERT_EQ(ui.boxes.size(), 1u);
}

// The path goes to the DLL in the ANSI code page; the caller's variable holds it as it came back.
TEST_F(TevDriver, PathsAreUsedAsTheCodePageGivesThemBack) {
  // The typed name goes through the code page as well, so café must reach the command as caf?.
  SetFields({0, L"caf\u00e9", 1, L""});
  // The é must be unknown to the ANSI code page of the machine, otherwise it would come back
  // unchanged and the checks would fail.
  std::wstring path = L"C:\\data\\r\u00e9sum\u00e9.txt";
  TevCompressFile(path);
  EXPECT_EQ(path, L"C:\\data\\r?sum?.txt");
  // The expected text is a narrow literal, so this check does not depend on the conversion it
  // tests.
  EXPECT_EQ(OnlyCall("Tevmain").text, "a \"C:\\data\\caf?.tev\" \"C:\\data\\\" \"r?sum?.txt\"");
}

}  // namespace
