// The start action against recording DLL entries and scripted answers, in a real temporary
// folder with the real SearchPathA and CreateDirectoryA: which archive checks run, which driver
// runs with which path (its command string shows it, DoubleFlag included), which boxes are shown,
// and the mode afterwards.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/ModeSwitch.h"
#include "jobs/ExecuteJob.h"
#include "settings/SRWemodeInit.h"
#include "tests/tool/modeswitch_env.h"

namespace {

using mode_test::Ansi;
using mode_test::Exists;
using mode_test::ModeTest;
using mode_test::WriteBytes;

const wchar_t kTitle[] = L"てぶろ～く";
const std::wstring kNotArchive =
    L"圧縮ファイルではありません\r\n圧縮ファイルを指定しているのであれば圧縮ファイルを解凍するDLLが"
    L"組み込まれていない可能性があります";

class JobTest : public ModeTest {
 protected:
  void SetUp() override {
    ModeTest::SetUp();
    Start();
    WriteBytes(folder / L"in.dat", "data");
    CreateDirectoryW((folder / L"dir").c_str(), nullptr);
  }
  void TearDown() override {
    // The start button entered the program folder: leave it, so that it can be removed.
    SetCurrentDirectoryW(L"C:\\");
    ModeTest::TearDown();
  }

  // "<d>" in an expectation stands for the temporary folder.
  std::string Expand(std::string text) const {
    for (size_t at; (at = text.find("<d>")) != std::string::npos;)
      text.replace(at, 3, Ansi(folder.path()));
    return text;
  }

  std::string Calls() const {
    std::string out;
    for (const auto& c : dlls.calls) out += (out.empty() ? "" : " ") + c.entry;
    return out;
  }

  // The boxes shown, as "title|text|flags".
  std::vector<std::wstring> Boxes() const {
    std::vector<std::wstring> out;
    for (const auto& b : ui.boxes)
      out.push_back(b.title + L"|" + b.text + L"|" + std::to_wstring(b.flags));
    return out;
  }

  static std::wstring Box(const std::wstring& title, const std::wstring& text, UINT flags) {
    return title + L"|" + text + L"|" + std::to_wstring(flags);
  }
  static std::wstring ErrorBox(const std::wstring& title, const std::wstring& text) {
    return Box(title, text, MB_OK | MB_ICONERROR);
  }
};

// One row of the dispatch tables.
struct DispatchCase {
  const char* name;
  int mode;               // 0 compress, 1 decompress
  int type;               // ArcType: 1 ZIP, 2 LZH, 3 TEV
  const char* source;     // "in.dat" (a file) or "dir" (a folder) in the temporary folder
  const char* is;         // the checks that recognise it: T, Z, L
  const char* absent;     // the DLL flags that are false: T (TEV), Z (7-Zip), L (UNLHA32)
  int dbl;                // chkDouble
  int answer;             // to the prompt: 0 none expected, IDYES, IDNO
  const char* calls;      // the entries called, in order
  const char* command;    // the driver's command ("" when no driver ran)
  const wchar_t* prompt;  // the prompt's kind text ("" when none)
  int modeAfter;
};

const wchar_t kTevPrompt[] = L"はTEVファイルです。解凍モードに移行しますか?";
const wchar_t kZipPrompt[] = L"はZIPファイルです。解凍モードに移行しますか?";
const wchar_t kLzhPrompt[] = L"はLZHファイルです。解凍モードに移行しますか?";

// The drivers' commands for the sources of the table, beside the source, named after it.
#define TEV_FILE "a \"<d>\\in.tev\" \"<d>\\\" \"in.dat\""
#define TEV_DOUBLE "a \"<d>\\intev.tev\" \"<d>\\\" \"in.dat\""
#define TEV_FOLDER "a \"<d>\\dir.tev\" \"<d>\\dir\\\" *.*"
#define TEV_X "x \"<d>\\in.dat\" \"<d>\\\" *.*"
#define ZIP_FILE "-r -9 \"<d>\\in.zip\" \"<d>\\\" \"in.dat\""
#define ZIP_DOUBLE "-r -9 \"<d>\\inzip.zip\" \"<d>\\\" \"in.dat\""
#define ZIP_FOLDER "-r -9 \"<d>\\dir.zip\" \"<d>\\dir\\\" *.*"
#define ZIP_X "x \"<d>\\in.dat\" \"-o<d>\\\" *.*"
#define LZH_FILE "a -y1 -h2 -jm2 \"<d>\\in.lzh\" \"<d>\\\" \"in.dat\""
#define LZH_DOUBLE "a -y1 -h2 -jm2 \"<d>\\inlzh.lzh\" \"<d>\\\" \"in.dat\""
#define LZH_FOLDER "a -d1 -y1 -h2 -jm2 \"<d>\\dir.lzh\" \"<d>\\dir\\\" *.*"
#define LZH_X "e -x1 -d1 -u3 -jyc \"<d>\\in.dat\" \"<d>\\\" *.*"
#define T "TevCheckArchive"
#define Z "SevenZipCheckArchive"
#define L "UnlhaCheckArchive"

// clang-format off
const DispatchCase kDispatch[] = {
    // TEV chosen: own check first, then ZIP, then LZH.
    {"TevFolder", 0, 3, "dir", "", "", 0, 0, "Tevmain", TEV_FOLDER, L"", 0},
    {"TevPlainFile", 0, 3, "in.dat", "", "", 0, 0, T " " Z " " L " Tevmain", TEV_FILE, L"", 0},
    {"TevOwnKindDouble", 0, 3, "in.dat", "T", "", 1, 0, T " Tevmain", TEV_DOUBLE, L"", 0},
    {"TevOwnKindNo", 0, 3, "in.dat", "T", "", 0, IDNO, T, "", kTevPrompt, 0},
    {"TevOwnKindYes", 0, 3, "in.dat", "T", "", 0, IDYES, T " Tevmain", TEV_X, kTevPrompt, 1},
    {"TevZipKindYes", 0, 3, "in.dat", "Z", "", 0, IDYES, T " " Z " SevenZip", ZIP_X, kZipPrompt, 1},
    {"TevZipKindNo", 0, 3, "in.dat", "Z", "", 0, IDNO, T " " Z, "", kZipPrompt, 0},
    {"TevZipKindFlagOff", 0, 3, "in.dat", "Z", "Z", 0, 0, T " " L " Tevmain", TEV_FILE, L"", 0},
    {"TevZipKindDouble", 0, 3, "in.dat", "Z", "", 1, 0, T " Tevmain", TEV_FILE, L"", 0},
    {"TevLzhKindYes", 0, 3, "in.dat", "L", "", 0, IDYES, T " " Z " " L " Unlha", LZH_X, kLzhPrompt, 1},
    {"TevLzhKindFlagOff", 0, 3, "in.dat", "L", "L", 0, 0, T " " Z " Tevmain", TEV_FILE, L"", 0},
    {"TevLzhKindDouble", 0, 3, "in.dat", "L", "", 1, 0, T " Tevmain", TEV_FILE, L"", 0},
    // ZIP chosen: own check, then LZH, then TEV.
    {"ZipFolder", 0, 1, "dir", "", "", 0, 0, "Zip", ZIP_FOLDER, L"", 0},
    {"ZipPlainFile", 0, 1, "in.dat", "", "", 0, 0, Z " " L " " T " Zip", ZIP_FILE, L"", 0},
    {"ZipOwnKindDouble", 0, 1, "in.dat", "Z", "", 1, 0, Z " Zip", ZIP_DOUBLE, L"", 0},
    {"ZipOwnKindYes", 0, 1, "in.dat", "Z", "", 0, IDYES, Z " SevenZip", ZIP_X, kZipPrompt, 1},
    {"ZipOwnKindNo", 0, 1, "in.dat", "Z", "", 0, IDNO, Z, "", kZipPrompt, 0},
    {"ZipLzhKindNo", 0, 1, "in.dat", "L", "", 0, IDNO, Z " " L, "", kLzhPrompt, 0},
    {"ZipLzhKindFlagOff", 0, 1, "in.dat", "L", "L", 0, 0, Z " " T " Zip", ZIP_FILE, L"", 0},
    {"ZipTevKindYes", 0, 1, "in.dat", "T", "", 0, IDYES, Z " " L " " T " Tevmain", TEV_X, kTevPrompt, 1},
    {"ZipTevKindFlagOff", 0, 1, "in.dat", "T", "T", 0, 0, Z " " L " Zip", ZIP_FILE, L"", 0},
    {"ZipTevKindDouble", 0, 1, "in.dat", "T", "", 1, 0, Z " Zip", ZIP_FILE, L"", 0},
    // LZH chosen: own check, then TEV, then ZIP.
    {"LzhFolder", 0, 2, "dir", "", "", 0, 0, "Unlha", LZH_FOLDER, L"", 0},
    {"LzhPlainFile", 0, 2, "in.dat", "", "", 0, 0, L " " T " " Z " Unlha", LZH_FILE, L"", 0},
    {"LzhOwnKindDouble", 0, 2, "in.dat", "L", "", 1, 0, L " Unlha", LZH_DOUBLE, L"", 0},
    {"LzhOwnKindYes", 0, 2, "in.dat", "L", "", 0, IDYES, L " Unlha", LZH_X, kLzhPrompt, 1},
    {"LzhOwnKindNo", 0, 2, "in.dat", "L", "", 0, IDNO, L, "", kLzhPrompt, 0},
    {"LzhTevKindNo", 0, 2, "in.dat", "T", "", 0, IDNO, L " " T, "", kTevPrompt, 0},
    {"LzhTevKindFlagOff", 0, 2, "in.dat", "T", "T", 0, 0, L " " Z " Unlha", LZH_FILE, L"", 0},
    {"LzhZipKindYes", 0, 2, "in.dat", "Z", "", 0, IDYES, L " " T " " Z " SevenZip", ZIP_X, kZipPrompt, 1},
    {"LzhZipKindFlagOff", 0, 2, "in.dat", "Z", "Z", 0, 0, L " " T " Unlha", LZH_FILE, L"", 0},
    {"LzhZipKindDouble", 0, 2, "in.dat", "Z", "", 1, 0, L " Unlha", LZH_FILE, L"", 0},
    // An archive of several kinds at once: the first row that holds wins.
    {"TevAllKinds", 0, 3, "in.dat", "TZL", "", 0, IDNO, T, "", kTevPrompt, 0},
    {"ZipTevAndLzh", 0, 1, "in.dat", "TL", "", 0, IDNO, Z " " L, "", kLzhPrompt, 0},
    // Decompress mode: TEV, then ZIP, then LZH; no prompt, no mode change.
    {"DecompressTev", 1, 3, "in.dat", "TZL", "", 0, 0, T " Tevmain", TEV_X, L"", 1},
    {"DecompressZip", 1, 3, "in.dat", "ZL", "", 0, 0, T " " Z " SevenZip", ZIP_X, L"", 1},
    {"DecompressLzh", 1, 3, "in.dat", "L", "", 0, 0, T " " Z " " L " Unlha", LZH_X, L"", 1},
    {"DecompressTevFlagOff", 1, 3, "in.dat", "TL", "T", 0, 0, Z " " L " Unlha", LZH_X, L"", 1},
    {"DecompressZipFlagOff", 1, 3, "in.dat", "Z", "Z", 0, 0, T " " L, "", L"", 1},
    {"DecompressFolder", 1, 3, "dir", "", "", 0, 0, T " " Z " " L, "", L"", 1},
};
// clang-format on

#undef T
#undef Z
#undef L

class Dispatch : public JobTest, public testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, RunsTheRowThatHolds) {
  const DispatchCase& c = GetParam();
  std::string is = c.is, absent = c.absent;
  ChooseArcType(c.type);
  if (c.mode == 1) EnterDmode();
  dlls.calls.clear();
  AppState.HasTevDll = absent.find('T') == std::string::npos;
  AppState.Has7ZipDll = absent.find('Z') == std::string::npos;
  AppState.HasLhaDll = absent.find('L') == std::string::npos;
  if (is.find('T') != std::string::npos) dlls.results["TevCheckArchive"] = 1;
  if (is.find('Z') != std::string::npos) dlls.results["SevenZipCheckArchive"] = 1;
  if (is.find('L') != std::string::npos) dlls.results["UnlhaCheckArchive"] = 7;
  Main.chkDouble.SetValue(static_cast<int16_t>(c.dbl));
  if (c.answer) ui.boxAnswers.push_back(c.answer);

  std::wstring source = folder / std::wstring(c.source, c.source + strlen(c.source));
  ExecuteJob(source);

  EXPECT_EQ(Calls(), c.calls);
  std::string path = Ansi(source);
  for (const auto& call : dlls.calls) {
    if (call.entry.find("CheckArchive") == std::string::npos) continue;
    EXPECT_EQ(call.text, path) << call.entry;
    if (call.entry != "TevCheckArchive") {
      EXPECT_EQ(call.mode, 1) << call.entry;
    }
  }
  std::string command =
      dlls.calls.empty() || dlls.calls.back().entry.find("Check") != std::string::npos
          ? ""
          : dlls.calls.back().text;
  EXPECT_EQ(command, Expand(c.command));
  EXPECT_EQ(AppState.DoubleFlag, 0);

  std::vector<std::wstring> boxes;
  if (*c.prompt) boxes.push_back(Box(kTitle, source + c.prompt, MB_YESNO));
  if (c.mode == 1 && !*c.command) boxes.push_back(ErrorBox(L"Failed", kNotArchive));
  EXPECT_EQ(Boxes(), boxes);
  EXPECT_EQ(ui.unexpected, 0);
  EXPECT_EQ(AppState.Mode, c.modeAfter);
  EXPECT_EQ(Main.mnuDmode.Checked(), c.modeAfter == 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, Dispatch, testing::ValuesIn(kDispatch),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobTest, YesExtractsWithTheDecompressModeDestinationNotTheOneOnScreen) {
  // Decompress mode was left with its own destination: a folder that does not exist yet, which
  // the switch brings back without checking it.
  EnterDmode();
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(folder / L"unpacked");
  Main.chkMakeFolder.SetValue(1);
  EnterEmode();
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(folder.path());
  dlls.calls.clear();
  dlls.results["TevCheckArchive"] = 1;
  ui.boxAnswers.push_back(IDYES);

  std::wstring source = folder / L"in.dat";
  ExecuteJob(source);
  EXPECT_EQ(Calls(), "TevCheckArchive Tevmain");
  EXPECT_EQ(dlls.calls.back().text, Expand("x \"<d>\\in.dat\" \"<d>\\unpacked\\in\\\" *.*"));
  EXPECT_EQ(AppState.Mode, 1);
  EXPECT_EQ(Main.cmdStart.Caption(), L"解凍開始");
  EXPECT_FALSE(Exists(folder / L"unpacked"));  // not through the destination check
}

// The checks before the dispatch, with the real file system.
TEST_F(JobTest, EmptySourceNamesTheSelectedKindOfSource) {
  std::wstring empty;
  ExecuteJob(empty);
  Main.optSelectFolder.UserClick();
  ExecuteJob(empty);
  EnterDmode();  // the file option is the only one there
  ExecuteJob(empty);
  EXPECT_EQ(Boxes(),
            (std::vector<std::wstring>{ErrorBox(L"Failed", L"ファイルが指定されていません"),
                                       ErrorBox(L"Failed", L"フォルダが指定されていません"),
                                       ErrorBox(L"Failed", L"ファイルが指定されていません")}));
  EXPECT_EQ(Calls(), "");
}

TEST_F(JobTest, OneTrailingBackslashGoesBeforeTheLookup) {
  ChooseArcType(3);
  // A folder typed with one "\": compressed as the folder.
  std::wstring one = folder / L"dir\\";
  ExecuteJob(one);
  EXPECT_EQ(one, folder / L"dir");
  EXPECT_EQ(dlls.calls.back().text, Expand(TEV_FOLDER));

  // Two: one stays, and the folder is still found and compressed with it.
  dlls.calls.clear();
  std::wstring two = folder / L"dir\\\\";
  ExecuteJob(two);
  EXPECT_EQ(two, folder / L"dir\\");
  EXPECT_EQ(Calls(), "Tevmain");
  EXPECT_EQ(dlls.calls.back().text, Expand("a \"<d>\\dir\\.tev\" \"<d>\\dir\\\" *.*"));

  // A drive root: the drive letter and colon alone are looked up; the DLL gets the root whole,
  // and the archive is named after the drive and goes to the desktop (the drop tests say more).
  dlls.calls.clear();
  std::wstring root = L"C:\\";
  ExecuteJob(root);
  EXPECT_EQ(root, L"C:");
  EXPECT_EQ(Calls(), "Tevmain");
  const std::string& command = dlls.calls.back().text;
  EXPECT_EQ(command.substr(command.size() - 15), ".tev\" \"C:\\\" *.*");
  EXPECT_NE(command.find("\\Desktop\\"), std::string::npos) << command;
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(JobTest, MissingSourcesAreReportedAndNothingRuns) {
  ChooseArcType(3);
  // Not there; and a bare name that only the system's search path finds.
  for (std::wstring source : {folder / L"nothing.txt", std::wstring(L"notepad.exe")}) {
    ASSERT_EQ(GetFileAttributesW(L"notepad.exe"), INVALID_FILE_ATTRIBUTES);
    ui.boxes.clear();
    ExecuteJob(source);
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{ErrorBox(kTitle, L"実行元パスが存在しません")})
        << Ansi(source);
  }
  EXPECT_EQ(Calls(), "");
}

// "€" has no place in code page 932: SearchPathA and the DLLs would get "a?.txt", another name
// (a wildcard to the DLLs), so the source is refused with a message of its own.
TEST_F(JobTest, ASourceTheCodePageCannotHoldIsRefused) {
  ChooseArcType(3);
  WriteBytes(folder / L"a€.txt", "x");
  std::wstring source = folder / L"a€.txt";
  ExecuteJob(source);
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{ErrorBox(
                         kTitle, L"次の名前にはシステムのコードページで表せない文字が含まれているため、"
                                 L"圧縮・解凍DLLに渡せません。\r\n" +
                                     folder / L"a€.txt")});
  EXPECT_EQ(Calls(), "");
}

// A DLL with wide twins gets a name outside the code page whole, through them; one without them
// still makes the start action refuse it with the same message, and never sees it.
TEST_F(JobTest, NamesOutsideTheCodePageGoWholeToTheDllsWithWideTwins) {
  const std::wstring name = L"♡ 😀 Café.txt";
  WriteBytes(folder / name, "x");
  const std::wstring refusal =
      L"次の名前にはシステムのコードページで表せない文字が含まれているため、圧縮・解凍DLLに渡せません。\r\n" +
      folder / name;
  struct Case {
    const char* what;
    int mode, type;
    std::set<ArchiverDll> wide;
    const char* recognises;  // the check entry that answers yes, or ""
    const char* calls;
    const wchar_t* command;  // the last call's UTF-16 text, "<d>" and "<n>" expanded
    bool refused;
  };
  const Case cases[] = {
      {"TEV compress", 0, 3, {ArchiverDll::Tev}, "", "TevCheckArchiveW TevmainW",
       L"a \"<d>\\♡ 😀 Café.tev\" \"<d>\\\" \"<n>\"", false},
      {"ZIP compress", 0, 1, {ArchiverDll::Zip, ArchiverDll::SevenZip}, "", "SevenZipCheckArchiveW ZipW",
       L"-r -9 \"<d>\\♡ 😀 Café.zip\" \"<d>\\\" \"<n>\"", false},
      {"LZH compress", 0, 2, {ArchiverDll::Unlha}, "", "UnlhaCheckArchiveW UnlhaW",
       L"a -y1 -h2 -jm2 \"<d>\\♡ 😀 Café.lzh\" \"<d>\\\" \"<n>\"", false},
      {"ZIP compress, ZIP32J without twins", 0, 1, {ArchiverDll::Tev, ArchiverDll::SevenZip}, "", "", L"", true},
      // The checking DLLs cannot be given the name: to them it is no archive, and ZIP32J gets it whole.
      {"ZIP compress, 7-ZIP32 without twins", 0, 1, {ArchiverDll::Zip}, "", "ZipW",
       L"-r -9 \"<d>\\♡ 😀 Café.zip\" \"<d>\\\" \"<n>\"", false},
      {"decompress, 7-ZIP32 wide, the ANSI ones pass", 1, 3, {ArchiverDll::SevenZip}, "SevenZipCheckArchiveW",
       "SevenZipCheckArchiveW SevenZipW", L"x \"<d>\\<n>\" \"-o<d>\\\" *.*", false},
      {"decompress, an ANSI DLL could not look", 1, 3, {ArchiverDll::SevenZip}, "", "SevenZipCheckArchiveW", L"", true},
      {"decompress, no DLL wide", 1, 3, {}, "", "", L"", true},
  };
  for (const Case& c : cases) {
    Start();
    ChooseArcType(c.type);
    if (c.mode == 1) EnterDmode();
    dlls.wide = c.wide;
    dlls.calls.clear();
    ui.boxes.clear();
    if (*c.recognises) dlls.results[c.recognises] = 1;
    std::wstring source = folder / name;
    ExecuteJob(source);
    EXPECT_EQ(Calls(), c.calls) << c.what;
    EXPECT_EQ(Boxes(), c.refused ? std::vector<std::wstring>{ErrorBox(kTitle, refusal)} : std::vector<std::wstring>{})
        << c.what;
    for (const auto& call : dlls.calls)
      if (call.entry.find("Check") != std::string::npos) EXPECT_EQ(call.wideText, folder / name) << c.what;
    if (*c.command) {
      std::wstring want = c.command;
      for (size_t at; (at = want.find(L"<d>")) != std::wstring::npos;) want.replace(at, 3, folder.path());
      for (size_t at; (at = want.find(L"<n>")) != std::wstring::npos;) want.replace(at, 3, name);
      EXPECT_EQ(dlls.calls.back().wideText, want) << c.what;
    }
    dlls.results.clear();
  }
}

TEST_F(JobTest, TheDestinationIsCheckedAndCreatedOneLevelDeep) {
  ChooseArcType(3);
  Main.chkAftFolderPath.SetValue(0);
  std::wstring source;
  auto run = [&](const std::wstring& destination) {
    Main.txtAftFolderPath.SetText(destination);
    ui.boxes.clear();
    dlls.calls.clear();
    source = folder / L"in.dat";
    ExecuteJob(source);
  };

  run(L"");
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{ErrorBox(kTitle, L"実行先が指定されていません")});

  run(L"Q:\\out");  // no such drive
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{ErrorBox(kTitle, L"実行先パスが存在しません")});

  run(folder / L"one\\two");  // neither level there
  EXPECT_EQ(Boxes(), std::vector<std::wstring>{ErrorBox(kTitle, L"実行先フォルダ作成失敗")});
  EXPECT_FALSE(Exists(folder / L"one"));
  EXPECT_EQ(Calls(), "");

  run(folder / L"one");  // created, then the job runs into it
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(GetFileAttributesW((folder / L"one").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(dlls.calls.back().text, Expand("a \"<d>\\one\\in.tev\" \"<d>\\\" \"in.dat\""));

  run(folder / L"one\\");  // there already: no creation needed
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(Calls().substr(Calls().rfind(' ') + 1), "Tevmain");

  // Beside the source: the destination text is not looked at at all.
  Main.chkAftFolderPath.SetValue(1);
  Main.txtAftFolderPath.SetText(L"Q:\\nowhere");
  ui.boxes.clear();
  source = folder / L"in.dat";
  ExecuteJob(source);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(dlls.calls.back().text, Expand(TEV_FILE));
}

TEST_F(JobTest, ACreatedDestinationStaysWhenALaterStepStops) {
  // Compress mode, stopped by the missing archive name.
  ChooseArcType(3);
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(folder / L"made1");
  Main.chkAftFilePath.SetValue(0);
  Main.txtAftFilePath.SetText(L"");
  std::wstring source = folder / L"in.dat";
  ExecuteJob(source);
  EXPECT_TRUE(Exists(folder / L"made1"));

  // Decompress mode, stopped because nothing recognises the source.
  EnterDmode();
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(folder / L"made2");
  source = folder / L"in.dat";
  ExecuteJob(source);
  EXPECT_TRUE(Exists(folder / L"made2"));

  EXPECT_EQ(Boxes(),
            (std::vector<std::wstring>{ErrorBox(kTitle, L"圧縮後ファイル名が入力されていません"),
                                       ErrorBox(L"Failed", kNotArchive)}));
  EXPECT_EQ(Calls(), "TevCheckArchive SevenZipCheckArchive UnlhaCheckArchive");
}

TEST_F(JobTest, ATypedArchiveNameIsNeededOnlyWhenTheNameBoxIsOff) {
  ChooseArcType(2);
  Main.chkAftFilePath.SetValue(0);
  Main.txtAftFilePath.SetText(L"week.12");
  std::wstring source = folder / L"in.dat";
  ExecuteJob(source);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(dlls.calls.back().text,
            Expand("a -y1 -h2 -jm2 \"<d>\\week.lzh\" \"<d>\\\" \"in.dat\""));
}

TEST_F(JobTest, NoArchiveTypeMeansNothingHappensAfterTheChecks) {
  AppState.ArcType = 0;
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(folder / L"made");
  std::wstring source = folder / L"in.dat";
  ExecuteJob(source);
  EXPECT_TRUE(Exists(folder / L"made"));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(Calls(), "");
}

TEST_F(JobTest, StartButtonTakesTheSelectedSourceBoxAndLeavesItsTextAlone) {
  ChooseArcType(3);
  Main.txtBefFilePath.SetText(folder / L"in.dat");
  Main.txtBefFolderPath.SetText(folder / L"dir\\");
  Main.optSelectFolder.UserClick();
  SetCurrentDirectoryW(L"C:\\");
  Main.cmdStart.DoClick();
  EXPECT_EQ(dlls.calls.back().text, Expand(TEV_FOLDER));
  EXPECT_EQ(Main.txtBefFolderPath.Text(), folder / L"dir\\");  // the job's edits stay in the job

  // The program folder is current again, so a bare name is found there.
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(std::wstring(current), folder.path());
  Main.optSelectFile.UserClick();
  Main.txtBefFilePath.SetText(L"in.dat");
  SetCurrentDirectoryW(L"C:\\");
  Main.cmdStart.DoClick();
  EXPECT_EQ(dlls.calls.back().text, "a \"in.tev\" \"\" \"in.dat\"");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(JobTest, StartButtonStillRunsTheJobWhenTheProgramFolderIsGone) {
  ChooseArcType(3);
  AppState.AppPath = folder / L"moved-away";
  Main.txtBefFilePath.SetText(folder / L"in.dat");
  Main.cmdStart.DoClick();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            L"本ソフト実行中に実行ファイルをを移動しないで下さい！！\r\n今すぐ元の場所へ戻してくだ"
            L"さい！！");
  EXPECT_EQ(dlls.calls.back().text, Expand(TEV_FILE));
}

}  // namespace

namespace {

// The switch prompt names the kind 7-ZIP32.DLL's SevenZipGetArchiveType says; a ZIP, a kind it does
// not know, or a DLL without the entry keep the prompt of old. Yes extracts it; a compressed tar's
// folder is named without ".tar" as well.
TEST_F(JobTest, ThePromptNamesTheKindSevenZipSays) {
  struct Case {
    bool entry;
    int32_t type;
    const wchar_t* source;
    const wchar_t* prompt;
    const char* folder;  // the made folder the command extracts into
  };
  const Case cases[] = {
      {false, 8, L"x.tar.gz", L"はZIPファイルです。解凍モードに移行しますか?", "x.tar"},
      {true, 1, L"x.zip", L"はZIPファイルです。解凍モードに移行しますか?", "x"},
      {true, 0, L"x.zip", L"はZIPファイルです。解凍モードに移行しますか?", "x"},
      {true, 99, L"x.new", L"はZIPファイルです。解凍モードに移行しますか?", "x"},
      {true, 2, L"x.7z", L"は7Zファイルです。解凍モードに移行しますか?", "x"},
      {true, 3, L"x.tar", L"はTARファイルです。解凍モードに移行しますか?", "x"},
      {true, 4, L"x.txt.gz", L"はGZファイルです。解凍モードに移行しますか?", "x.txt"},
      {true, 7, L"x.z01", L"は分割ZIPファイルです。解凍モードに移行しますか?", "x"},
      {true, 8, L"x.tar.gz", L"はTAR.GZファイルです。解凍モードに移行しますか?", "x"},
      {true, 8, L"x.tgz", L"はTAR.GZファイルです。解凍モードに移行しますか?", "x"},
      {true, 9, L"x.TAR.BZ2", L"はTAR.BZ2ファイルです。解凍モードに移行しますか?", "x"},
      {true, 10, L"x.tar.xz", L"はTAR.XZファイルです。解凍モードに移行しますか?", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << Ansi(c.source));
    EnterDmode();
    Main.chkAftFolderPath.SetValue(0);
    Main.txtAftFolderPath.SetText(folder.path());
    Main.chkMakeFolder.SetValue(1);
    EnterEmode();
    ChooseArcType(3);
    dlls.calls.clear();
    ui.boxes.clear();
    dlls.hasArchiveType = c.entry;
    AppState.Has7ZipTypeEntry = c.entry;
    dlls.results["SevenZipCheckArchive"] = 1;
    dlls.results["SevenZipGetArchiveType"] = c.type;
    ui.boxAnswers.push_back(IDYES);
    std::wstring source = folder / c.source;
    WriteBytes(source, "data");
    ExecuteJob(source);
    ASSERT_EQ(Boxes(), std::vector<std::wstring>{Box(kTitle, source + c.prompt, MB_YESNO)});
    ASSERT_FALSE(dlls.calls.empty());
    EXPECT_EQ(dlls.calls.back().entry, "SevenZip");
    EXPECT_EQ(dlls.calls.back().text,
              Expand("x \"<d>\\" + Ansi(c.source) + "\" \"-o<d>\\" + c.folder + "\" *.*"));
    EXPECT_EQ(ui.unexpected, 0);
  }
}

}  // namespace
