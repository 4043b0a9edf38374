// The drop action: one item in each mode with its archive checks and prompts, several items
// through the drop list file, which is checked byte for byte as the DLL would read it.
#include <shlobj.h>

#include <future>
#include <thread>

#include "app/ModeSwitch.h"
#include "form/Ansi.h"
#include "jobs/DropListFile.h"
#include "jobs/ExecuteDrop.h"
#include "jobs/CodePageCheck.h"
#include "jobs/ExecuteJob.h"
#include "tests/tool/ToolTest.h"

namespace tool_test {
namespace {

// Records, besides the calls, the drop list file as it is when a command entry runs.
class ListReadingDlls : public RecordingDlls {
 public:
  std::wstring listPath;
  std::vector<std::string> listsSeen;  // the list file's bytes at each command entry call
  int32_t Tevmain(const std::string& command, HWND window) override {
    Seen();
    return RecordingDlls::Tevmain(command, window);
  }
  int32_t Zip(HWND window, const std::string& command, char* output, uint32_t size) override {
    Seen();
    return RecordingDlls::Zip(window, command, output, size);
  }
  int32_t Unlha(HWND window, const std::string& command, char* output, uint32_t size) override {
    Seen();
    return RecordingDlls::Unlha(window, command, output, size);
  }
  int32_t CommandW(ArchiverDll dll, HWND window, const std::wstring& command, wchar_t* output,
                   uint32_t size) override {
    Seen();
    return RecordingDlls::CommandW(dll, window, command, output, size);
  }

 private:
  void Seen() {
    listsSeen.push_back(GetFileAttributesW(listPath.c_str()) == INVALID_FILE_ATTRIBUTES
                            ? std::string("<no list file>")
                            : ReadBytes(listPath));
  }
};

class DropTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    InstallDlls(&listDlls);
    listDlls.listPath = folder / L"rp.lst";
    StartWith(AllDlls());
    listDlls.calls.clear();
    CreateDirectoryW((data / L"Photos").c_str(), nullptr);
    CreateDirectoryW((data / L"v1.2").c_str(), nullptr);
    WriteBytes(data / L"memo.txt", "memo");
    WriteBytes(data / L"報告.txt", "report");
  }
  bool ListFileThere() const {
    return GetFileAttributesW(listDlls.listPath.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::string Ansi(const std::wstring& s) { return ToAnsi(s); }
  static std::string Utf8(const std::wstring& s) {
    std::string out(s.size() * 3, '\0');
    out.resize(WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(),
                                   static_cast<int>(out.size()), nullptr, nullptr));
    return out;
  }

  ListReadingDlls listDlls;
  TempFolder data;
};

TEST_F(DropTest, ListLinesForEachTypeByteForByte) {
  const std::vector<std::wstring> items = {data / L"Photos", data / L"memo.txt", data / L"v1.2",
                                           data / L"報告.txt"};
  const std::string dir = Ansi(data.path() + L"\\");
  struct Case {
    int type;
    std::string want;
  };
  const Case cases[] = {
      {3, "\"Photos\" -d1\r\n\"memo.txt\" -d0\r\n\"v1.2\" -d1\r\n\"" + Ansi(L"報告.txt") +
              "\" -d0\r\n"},
      {1, "\"Photos\\\"\r\n\"memo.txt\"\r\n\"v1.2\\\"\r\n\"" + Ansi(L"報告.txt") + "\"\r\n"},
      {2, "\"" + dir + "\" \"Photos\" -d1 \r\n\"" + dir + "\" \"memo.txt\" -d0 \r\n\"" + dir +
              "\" \"v1.2\" -d1 \r\n\"" + dir + "\" \"" + Ansi(L"報告.txt") + "\" -d0 \r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(DropListText(items, c.type), c.want) << "type " << c.type;
}

TEST_F(DropTest, SeveralItemsGoThroughTheListFileWhichIsGoneAfterwards) {
  const std::string dir = Ansi(data.path() + L"\\");
  const std::string list = Ansi(folder / L"rp.lst");
  // The short form of the list file's path, which a file of that name gives (the one the drop
  // writes or, here, one left over from before).
  WriteBytes(listDlls.listPath, "left over");
  wchar_t shortList[512] = {};
  ASSERT_NE(GetShortPathNameW((folder / L"rp.lst").c_str(), shortList, 512), 0u);
  struct Case {
    MenuItem* menu;
    const char* entry;
    std::string lines, command;
  };
  const Case cases[] = {
      {&Main.mnuTev, "Tevmain", "\"Photos\" -d1\r\n\"memo.txt\" -d0\r\n",
       "a \"" + dir + "Photos.tev\" \"" + dir + "\" @" + list},
      {&Main.mnuZip, "Zip", "\"Photos\\\"\r\n\"memo.txt\"\r\n",
       "-r -9 \"" + dir + "Photos.zip\" \"" + dir + "\" @\"" + Ansi(shortList) + "\""},
      {&Main.mnuLzh, "Unlha", "\"" + dir + "\" \"Photos\" -d1 \r\n\"" + dir + "\" \"memo.txt\" -d0 \r\n",
       "a -y1 -h2 -jm2 \"" + dir + "Photos.lzh\" @\"" + list + "\""},
  };
  const std::vector<std::wstring> items = {data / L"Photos", data / L"memo.txt"};
  for (const Case& c : cases) {
    c.menu->DoClick();
    WriteBytes(listDlls.listPath, "left over from before, longer than the new list\r\n");
    listDlls.calls.clear();
    listDlls.listsSeen.clear();
    ExecuteDrop(items);
    ASSERT_EQ(listDlls.Entries(), std::vector<std::string>{c.entry}) << c.entry;
    EXPECT_EQ(listDlls.listsSeen[0], c.lines) << c.entry;
    EXPECT_EQ(listDlls.calls[0].text, c.command);
    EXPECT_FALSE(ListFileThere()) << c.entry;
    // Nothing written into the source fields, no mode change.
    EXPECT_EQ(Main.txtBefFilePath.Text(), L"");
    EXPECT_EQ(AppState.Mode, 0);
  }
  EXPECT_EQ(ui.boxes.size(), 0u);
}

TEST_F(DropTest, TheListFileIsDeletedAfterAFailingDriver) {
  listDlls.results["Tevmain"] = 0;
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  ASSERT_EQ(listDlls.Entries(), std::vector<std::string>{"Tevmain"});
  EXPECT_EQ(listDlls.listsSeen[0], "\"memo.txt\" -d0\r\n\"Photos\" -d1\r\n");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, L"Failed");
  EXPECT_FALSE(ListFileThere());
}

// Sets TMP (the first place GetTempPathW looks) for the life of the object.
class TempVariable {
 public:
  explicit TempVariable(const std::wstring& value) {
    wchar_t old[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"TMP", old, MAX_PATH);
    had_ = n > 0 && n < MAX_PATH;
    if (had_) old_ = old;
    SetEnvironmentVariableW(L"TMP", value.c_str());
  }
  ~TempVariable() { SetEnvironmentVariableW(L"TMP", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::wstring old_;
};

// A program folder that cannot take the list file (the tool installed under Program Files): the
// list goes to the user's temporary folder, with the same name and the same lines, and is gone
// afterwards. TEBROKU_READONLY_FOLDER is a folder that CTest made unwritable for real.
TEST_F(DropTest, AProgramFolderThatCannotBeWrittenPutsTheListInTheTemporaryFolder) {
  TempFolder temp;
  TempVariable tmp(temp.path());
  const std::wstring tempList = temp / L"rp.lst";
  const std::string dir = Ansi(data.path() + L"\\");
  const std::vector<std::wstring> items = {data / L"Photos", data / L"memo.txt"};
  wchar_t readOnly[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TEBROKU_READONLY_FOLDER", readOnly, MAX_PATH);
  struct Way {
    const char* what;
    std::wstring programFolder;
  };
  std::vector<Way> ways = {{"rp.lst is a folder", folder.path()}};
  const std::wstring probe = std::wstring(readOnly) + L"\\probe";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (readOnly[0] != L'\0' && h == INVALID_HANDLE_VALUE)
    ways.push_back({"read-only folder", readOnly});
  else
    std::printf("no read-only program folder: TEBROKU_READONLY_FOLDER is %s\n",
                readOnly[0] ? "writable" : "not set");
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    DeleteFileW(probe.c_str());
  }
  CreateDirectoryW((folder / L"rp.lst").c_str(), nullptr);  // a folder holds the name

  WriteBytes(tempList, "left over");
  wchar_t shortList[512] = {};
  ASSERT_NE(GetShortPathNameW(tempList.c_str(), shortList, 512), 0u);
  const std::string list = Ansi(tempList);
  struct Case {
    MenuItem* menu;
    std::string lines, command;
  };
  const Case cases[] = {
      {&Main.mnuTev, "\"Photos\" -d1\r\n\"memo.txt\" -d0\r\n",
       "a \"" + dir + "Photos.tev\" \"" + dir + "\" @" + list},
      {&Main.mnuZip, "\"Photos\\\"\r\n\"memo.txt\"\r\n",
       "-r -9 \"" + dir + "Photos.zip\" \"" + dir + "\" @\"" + Ansi(shortList) + "\""},
      {&Main.mnuLzh, "\"" + dir + "\" \"Photos\" -d1 \r\n\"" + dir + "\" \"memo.txt\" -d0 \r\n",
       "a -y1 -h2 -jm2 \"" + dir + "Photos.lzh\" @\"" + list + "\""},
  };
  listDlls.listPath = tempList;
  for (const Way& w : ways) {
    AppState.AppPath = w.programFolder;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.what) + ": " + c.command);
      c.menu->DoClick();
      WriteBytes(tempList, "left over from before, longer than the new list\r\n");
      listDlls.calls.clear();
      listDlls.listsSeen.clear();
      ExecuteDrop(items);
      ASSERT_EQ(listDlls.calls.size(), 1u);
      EXPECT_EQ(listDlls.listsSeen[0], c.lines);
      EXPECT_EQ(listDlls.calls[0].text, c.command);
      EXPECT_FALSE(ListFileThere());
      EXPECT_EQ(GetFileAttributesW((w.programFolder + L"\\rp.lst").c_str()),
                w.programFolder == folder.path() ? FILE_ATTRIBUTE_DIRECTORY : INVALID_FILE_ATTRIBUTES);
    }
  }
  EXPECT_EQ(ui.boxes.size(), 0u);
  RemoveDirectoryW((folder / L"rp.lst").c_str());
}

TEST_F(DropTest, AListFileThatCannotBeMadeAnywhereStopsBeforeTheDriver) {
  TempFolder temp;
  TempVariable tmp(temp / L"missing");
  CreateDirectoryW((folder / L"rp.lst").c_str(), nullptr);
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  EXPECT_TRUE(listDlls.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
  EXPECT_EQ(ui.boxes[0].icon(), static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(ui.boxes[0].text, L"一覧ファイルを作成できません。\r\n" + folder / L"rp.lst");
  RemoveDirectoryW((folder / L"rp.lst").c_str());
}

TEST_F(DropTest, RefusedDrops) {
  // No paths at all: ignored.
  ExecuteDrop({});
  EXPECT_TRUE(ui.boxes.empty());
  // More items than the drop can count.
  std::vector<std::wstring> many(kMaxDropItems + 1, data / L"memo.txt");
  ExecuteDrop(many);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"一度にドロップできるのは32766個までです。\r\n32767個がドロップされました。");
  EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
  EXPECT_EQ(ui.boxes[0].icon(), static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(listDlls.calls.empty());
  EXPECT_FALSE(ListFileThere());
}

// A name the code page cannot hold would reach the DLLs, the checks and SearchPathA with "?" in
// it: refused with one message before anything else, one item or several, in either mode, and
// by the start button too.
TEST_F(DropTest, NamesTheCodePageCannotHoldAreRefusedFirst) {
  const std::wstring badFile = data / L"smile\U0001F600.txt";
  WriteBytes(badFile, "x");
  const std::wstring badFolder = data.Mkdir(L"caf\u00e9");  // é has no Shift_JIS form
  WriteBytes(badFolder + L"\\a.txt", "a");
  WriteBytes(badFolder + L"\\b.txt", "b");
  const std::wstring refusal =
      L"次の名前にはシステムのコードページで表せない文字が含まれているため、圧縮・解凍DLLに渡せません。\r\n";
  struct Case {
    const char* what;
    std::vector<std::wstring> items;
    std::wstring named;
  };
  const Case cases[] = {
      {"one file", {badFile}, badFile},
      {"one folder", {badFolder}, badFolder},
      {"several, the second", {data / L"memo.txt", badFile}, badFile},
      {"several in a shared folder", {badFolder + L"\\a.txt", badFolder + L"\\b.txt"}, badFolder + L"\\a.txt"},
  };
  for (int16_t mode : {0, 1}) {
    if (mode == 1) EnterDmode();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
      ui.boxes.clear();
      listDlls.calls.clear();
      ExecuteDrop(c.items);
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, refusal + c.named);
      EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
      EXPECT_EQ(ui.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
      EXPECT_TRUE(listDlls.calls.empty());  // no archive check either
      EXPECT_EQ(AppState.Mode, mode);
      EXPECT_FALSE(ListFileThere());
    }
    // The start button with such a path typed.
    ui.boxes.clear();
    Main.optSelectFile.SetValue(true);
    Main.txtBefFilePath.SetText(badFile);
    cmdStart_Click();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, refusal + badFile);
    EXPECT_EQ(ui.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(listDlls.calls.empty());
  }
  EXPECT_EQ(ui.unexpected, 0);
}

// With the type's DLL wide, several items named outside the code page go through the list file in
// UTF-8 after a byte-order mark and the command through the wide entry, each name whole.
TEST_F(DropTest, ADropOfNamesOutsideTheCodePageToWideDlls) {
  listDlls.wide = {ArchiverDll::Tev, ArchiverDll::Zip, ArchiverDll::Unlha, ArchiverDll::SevenZip};
  const std::wstring heart = data.Mkdir(L"♡ 한글");
  WriteBytes(data / L"😀.txt", "x");
  const std::string dir = "\xEF\xBB\xBF\"" + Utf8(data.path() + L"\\") + "\" ";
  struct Case {
    MenuItem* menu;
    const char* entry;
    std::string lines;
  };
  const Case cases[] = {
      {&Main.mnuTev, "TevmainW", "\xEF\xBB\xBF\"♡ 한글\" -d1\r\n\"😀.txt\" -d0\r\n"},
      {&Main.mnuZip, "ZipW", "\xEF\xBB\xBF\"♡ 한글\\\"\r\n\"😀.txt\"\r\n"},
      {&Main.mnuLzh, "UnlhaW", dir + "\"♡ 한글\" -d1 \r\n\"" + Utf8(data.path() + L"\\") + "\" \"😀.txt\" -d0 \r\n"},
  };
  for (const Case& c : cases) {
    c.menu->DoClick();
    listDlls.calls.clear();
    listDlls.listsSeen.clear();
    ExecuteDrop({heart, data / L"😀.txt"});
    ASSERT_EQ(listDlls.Entries(), std::vector<std::string>{c.entry});
    EXPECT_EQ(listDlls.listsSeen[0], c.lines) << c.entry;
    EXPECT_NE(listDlls.calls[0].wideText.find(data / L"♡ 한글."), std::wstring::npos) << c.entry;
    EXPECT_FALSE(ListFileThere()) << c.entry;
  }
  EXPECT_EQ(ui.boxes.size(), 0u);
  // ZIP32J without its twins: refused as ever, while the others would take the names.
  listDlls.wide.erase(ArchiverDll::Zip);
  Main.mnuZip.DoClick();
  listDlls.calls.clear();
  ExecuteDrop({heart, data / L"😀.txt"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, UnrepresentableNameText(heart));
  EXPECT_TRUE(listDlls.calls.empty());
}

TEST_F(DropTest, ItemsOfDifferentFoldersAreListedForLzhOnly) {
  TempFolder other;
  WriteBytes(other / L"other.txt", "other");
  const std::vector<std::wstring> items = {data / L"memo.txt", other / L"other.txt"};
  for (MenuItem* menu : {&Main.mnuTev, &Main.mnuZip}) {
    menu->DoClick();
    ui.boxes.clear();
    ExecuteDrop(items);
    EXPECT_TRUE(listDlls.calls.empty()) << menu->Name();
    ASSERT_EQ(ui.boxes.size(), 1u) << menu->Name();
    EXPECT_EQ(ui.boxes[0].icon(), static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ui.boxes[0].text, std::wstring(menu == &Main.mnuTev ? L"TEV" : L"ZIP") +
                                    L"形式では、別のフォルダにある項目をまとめて圧縮できません。\r\n"
                                    L"同じフォルダの項目だけをドロップするか、LZH形式を選んでください。\r\n" +
                                    other / L"other.txt");
    EXPECT_FALSE(ListFileThere());
  }
  // The same folder written in another case is the same folder.
  Main.mnuTev.DoClick();
  std::wstring upper = data.path();
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  ExecuteDrop({data / L"memo.txt", upper + L"\\Photos"});
  EXPECT_EQ(listDlls.Entries(), std::vector<std::string>{"Tevmain"});

  Main.mnuLzh.DoClick();
  listDlls.calls.clear();
  listDlls.listsSeen.clear();
  ui.boxes.clear();
  ExecuteDrop(items);
  ASSERT_EQ(listDlls.Entries(), std::vector<std::string>{"Unlha"});
  EXPECT_EQ(listDlls.listsSeen[0], "\"" + Ansi(data.path()) + "\\\" \"memo.txt\" -d0 \r\n\"" +
                                       Ansi(other.path()) + "\\\" \"other.txt\" -d0 \r\n");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DropTest, SeveralItemsCheckTheDestinationThenAskForTheModeInDecompressMode) {
  EnterDmode();
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(L"");
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"実行先が指定されていません");
  EXPECT_EQ(AppState.Mode, 1);

  // A destination on an existing drive that does not exist yet is made; the question comes
  // after; No leaves no list file and the mode as it was.
  const std::wstring out = data / L"out";
  Main.txtAftFolderPath.SetText(out);
  ui.boxAnswers.push_back(IDNO);
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, L"圧縮モードに移行しますか？");
  EXPECT_EQ(ui.boxes[1].title, L"てぶろ～く");
  EXPECT_EQ(ui.boxes[1].flags, static_cast<UINT>(MB_YESNO));
  EXPECT_NE(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(AppState.Mode, 1);
  EXPECT_TRUE(listDlls.calls.empty());
  EXPECT_FALSE(ListFileThere());

  // Yes: compress mode, then the list job of the chosen type.
  ui.boxAnswers.push_back(IDYES);
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  EXPECT_EQ(AppState.Mode, 0);
  EXPECT_EQ(listDlls.Entries(), std::vector<std::string>{"Tevmain"});
  EXPECT_FALSE(ListFileThere());
}

TEST_F(DropTest, SeveralItemsWithADestinationThatCannotBeHad) {
  Main.chkAftFolderPath.SetValue(0);
  const struct {
    std::wstring destination, text;
  } cases[] = {
      {L"Y:\\nowhere\\out", L"実行先パスが存在しません"},        // no such drive
      {data / L"missing\\out", L"実行先フォルダ作成失敗"},       // one level is made, not two
  };
  for (const auto& c : cases) {
    ui.boxes.clear();
    Main.txtAftFolderPath.SetText(c.destination);
    ExecuteDrop({data / L"memo.txt", data / L"Photos"});
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, c.text);
    EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
    EXPECT_EQ(ui.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(listDlls.calls.empty());
    EXPECT_FALSE(ListFileThere());
  }
  EXPECT_EQ(GetFileAttributesW((data / L"missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

// In decompress mode a drop that the chosen type refuses is refused before the mode question, so
// nothing changes: no switch, no destination folder made.
TEST_F(DropTest, ARefusedDropInDecompressModeChangesNothing) {
  TempFolder other;
  WriteBytes(other / L"other.txt", "other");
  Main.mnuZip.DoClick();
  EnterDmode();
  Main.chkAftFolderPath.SetValue(0);
  const std::wstring out = data / L"out";
  Main.txtAftFolderPath.SetText(out);
  ExecuteDrop({data / L"memo.txt", other / L"other.txt"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_EQ(ui.boxes[0].text.rfind(L"ZIP形式では、", 0), 0u);
  EXPECT_EQ(AppState.Mode, 1);
  EXPECT_TRUE(Main.mnuDmode.Checked());
  EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(listDlls.calls.empty());
  EXPECT_EQ(ui.unexpected, 0);
}

TEST_F(DropTest, SeveralItemsNeedAnArchiveNameWhenTheNameBoxIsOff) {
  Main.chkAftFilePath.SetValue(0);
  Main.txtAftFilePath.SetText(L"");
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"圧縮後ファイル名が入力されていません");
  EXPECT_TRUE(listDlls.calls.empty());
  EXPECT_FALSE(ListFileThere());
}

TEST_F(DropTest, OneItemInCompressMode) {
  // A folder, with chkDouble either way: compressed at once, no check of the drop's own.
  for (int16_t dbl : {0, 1}) {
    Main.chkDouble.SetValue(dbl);
    listDlls.calls.clear();
    ExecuteDrop({data / L"Photos\\"});  // one trailing "\" goes
    ASSERT_EQ(listDlls.Entries(), std::vector<std::string>{"Tevmain"});
    EXPECT_NE(listDlls.calls[0].text.find(Ansi(data / L"Photos.tev")), std::string::npos)
        << listDlls.calls[0].text;
  }
  // A file with chkDouble ticked: straight to the start action, which checks by itself.
  listDlls.results["TevCheckArchive"] = 1;
  listDlls.calls.clear();
  ExecuteDrop({data / L"memo.txt"});
  EXPECT_EQ(listDlls.Entries(), (std::vector<std::string>{"TevCheckArchive", "Tevmain"}));
  EXPECT_TRUE(ui.boxes.empty());
  Main.chkDouble.SetValue(0);

  // A TEV archive: declined, nothing happens; accepted, decompress mode and extraction.
  const std::wstring path = data / L"memo.txt";
  listDlls.calls.clear();
  ui.boxAnswers.push_back(IDNO);
  ExecuteDrop({path});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, path + L"はTEVファイルです。解凍モードに移行しますか？");
  EXPECT_EQ(ui.boxes[0].flags, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(listDlls.Entries(), std::vector<std::string>{"TevCheckArchive"});
  EXPECT_EQ(AppState.Mode, 0);
  ui.boxAnswers.push_back(IDYES);
  ExecuteDrop({path});
  EXPECT_EQ(AppState.Mode, 1);
  ASSERT_FALSE(listDlls.calls.empty());
  EXPECT_EQ(listDlls.calls.back().entry, "Tevmain");
  EXPECT_EQ(listDlls.calls.back().text.rfind("x ", 0), 0u) << listDlls.calls.back().text;
  EXPECT_EQ(ui.unexpected, 0);
}

TEST_F(DropTest, OneItemInCompressModeAsksAboutTheFirstKindThatAnswers) {
  const std::wstring path = data / L"memo.txt";
  listDlls.results["UnlhaCheckArchive"] = 1;
  listDlls.results["SevenZipCheckArchive"] = 1;
  struct Case {
    bool tev;
    std::vector<std::string> checks;
    const wchar_t* prompt;
  };
  const Case cases[] = {
      {true,
       {"TevCheckArchive", "UnlhaCheckArchive"},
       L"はLZHファイルです。解凍モードに移行しますか？"},
      {false, {"SevenZipCheckArchive"}, L"はZIPファイルです。解凍モードに移行しますか？"},
  };
  for (const Case& c : cases) {
    AppState.HasTevDll = c.tev;
    listDlls.calls.clear();
    ui.boxes.clear();
    ui.boxAnswers.push_back(IDNO);
    ExecuteDrop({path});
    EXPECT_EQ(listDlls.Entries(), c.checks);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, path + c.prompt);
  }
  // Nothing recognises it: compressed at once (the start action makes its own checks).
  listDlls.results.clear();
  AppState.HasTevDll = true;
  listDlls.calls.clear();
  ui.boxes.clear();
  ExecuteDrop({path});
  EXPECT_EQ(listDlls.calls.back().entry, "Tevmain");
  std::vector<std::string> entries = listDlls.Entries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(
      (std::vector<std::string>(entries.begin(), entries.begin() + 3)),
      (std::vector<std::string>{"TevCheckArchive", "UnlhaCheckArchive", "SevenZipCheckArchive"}));
  EXPECT_TRUE(ui.boxes.empty());
}

// 7-ZIP32.DLL's SevenZipGetArchiveType names the kind in the prompt (this one with its full-width
// mark); a ZIP or a DLL without the entry keeps the prompt of old.
TEST_F(DropTest, OneItemInCompressModeNamesTheKindSevenZipSays) {
  const std::wstring path = data / L"memo.txt";
  listDlls.results["SevenZipCheckArchive"] = 1;
  AppState.HasTevDll = false;
  struct Case {
    bool entry;
    int32_t type;
    const wchar_t* prompt;
  };
  const Case cases[] = {
      {false, 8, L"はZIPファイルです。解凍モードに移行しますか？"},
      {true, 1, L"はZIPファイルです。解凍モードに移行しますか？"},
      {true, 8, L"はTAR.GZファイルです。解凍モードに移行しますか？"},
      {true, 2, L"は7Zファイルです。解凍モードに移行しますか？"},
  };
  for (const Case& c : cases) {
    listDlls.hasArchiveType = c.entry;
    AppState.Has7ZipTypeEntry = c.entry;
    listDlls.results["SevenZipGetArchiveType"] = c.type;
    listDlls.calls.clear();
    ui.boxes.clear();
    ui.boxAnswers.push_back(IDNO);
    ExecuteDrop({path});
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, path + c.prompt);
    if (c.entry) {
      EXPECT_EQ(listDlls.calls.back().entry, "SevenZipGetArchiveType");
    }
  }
  EXPECT_EQ(ui.unexpected, 0);
}

TEST_F(DropTest, OneItemInDecompressMode) {
  EnterDmode();
  // A recognised file: every check is made, then the start action extracts without a question.
  listDlls.results["TevCheckArchive"] = 1;
  ExecuteDrop({data / L"memo.txt"});
  std::vector<std::string> entries = listDlls.Entries();
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(
      (std::vector<std::string>(entries.begin(), entries.begin() + 3)),
      (std::vector<std::string>{"TevCheckArchive", "SevenZipCheckArchive", "UnlhaCheckArchive"}));
  EXPECT_EQ(entries.back(), "Tevmain");
  EXPECT_TRUE(ui.boxes.empty());

  // A folder: the offer to compress; No ends quietly, Yes compresses it in compress mode.
  listDlls.calls.clear();
  ui.boxAnswers.push_back(IDNO);
  ExecuteDrop({data / L"Photos"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"圧縮モードに移行しますか？");
  EXPECT_TRUE(listDlls.calls.empty()) << "a folder is not checked";
  EXPECT_EQ(AppState.Mode, 1);
  ui.boxAnswers.push_back(IDYES);
  ExecuteDrop({data / L"Photos"});
  EXPECT_EQ(AppState.Mode, 0);
  EXPECT_EQ(listDlls.Entries(), std::vector<std::string>{"Tevmain"});
  EXPECT_EQ(listDlls.calls[0].text.rfind("a ", 0), 0u) << listDlls.calls[0].text;

  // Without any DLL for the checks a file counts as not recognised.
  EnterDmode();
  AppState.HasTevDll = AppState.Has7ZipDll = AppState.HasLhaDll = false;
  listDlls.calls.clear();
  ui.boxes.clear();
  ui.boxAnswers.push_back(IDNO);
  ExecuteDrop({data / L"memo.txt"});
  EXPECT_TRUE(listDlls.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"圧縮モードに移行しますか？");
  EXPECT_EQ(ui.unexpected, 0);
}

// Without any archiver DLL nothing can check the file: it goes to the start action at once, which
// tells of a file that is not there and, for one that is, has no type to compress with.
class DropWithoutDlls : public ToolTest {};

TEST_F(DropWithoutDlls, OneFileInCompressModeGoesToTheStartActionAtOnce) {
  StartWith({});
  TempFolder data;
  ExecuteDrop({data / L"gone.txt"});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, L"実行元パスが存在しません");
  ui.boxes.clear();
  WriteBytes(data / L"memo.txt", "memo");
  ExecuteDrop({data / L"memo.txt"});
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(dlls.calls.empty());
  EXPECT_EQ(AppState.Mode, 0);
  EXPECT_EQ(ui.unexpected, 0);
}

}  // namespace
}  // namespace tool_test

namespace tool_test {
namespace {

// Holds a mutex on a thread of its own, as another instance of the tool would, until destroyed.
class OtherInstanceHolds {
 public:
  explicit OtherInstanceHolds(const std::wstring& mutexName) {
    thread_ = std::thread([this, mutexName] {
      HANDLE m = CreateMutexW(nullptr, TRUE, mutexName.c_str());
      held_.set_value();
      done_.get_future().wait();
      ReleaseMutex(m);
      CloseHandle(m);
    });
    held_.get_future().wait();
  }
  ~OtherInstanceHolds() {
    done_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> held_, done_;
  std::thread thread_;
};

// While another live instance holds "rp.lst" of the program folder, this one writes, hands over
// and deletes a list of its own name, and leaves the other's file alone; once the name is free
// again it takes "rp.lst".
TEST_F(DropTest, AnotherInstancesListFileIsNeverTouched) {
  const std::wstring mine = folder / (L"rp-" + std::to_wstring(GetCurrentProcessId()) + L".lst");
  const std::string othersList = "\"the other instance's item.txt\" -d0\r\n";
  {
    // The mutex name is the folder's whatever its case.
    std::wstring upper = folder.path();
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    ASSERT_EQ(DropListMutexName(upper + L"\\"), DropListMutexName(folder.path() + L"\\"));
    OtherInstanceHolds other(DropListMutexName(folder.path() + L"\\"));
    WriteBytes(folder / L"rp.lst", othersList);
    listDlls.listPath = mine;
    ExecuteDrop({data / L"memo.txt", data / L"Photos"});
    ASSERT_EQ(listDlls.Entries(), std::vector<std::string>{"Tevmain"});
    EXPECT_EQ(listDlls.listsSeen[0], "\"memo.txt\" -d0\r\n\"Photos\" -d1\r\n");
    EXPECT_EQ(listDlls.calls[0].text.substr(listDlls.calls[0].text.rfind('@') + 1), Ansi(mine));
    EXPECT_EQ(GetFileAttributesW(mine.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadBytes(folder / L"rp.lst"), othersList);
  }
  DeleteFileW((folder / L"rp.lst").c_str());
  listDlls.listPath = folder / L"rp.lst";
  listDlls.calls.clear();
  listDlls.listsSeen.clear();
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  ASSERT_EQ(listDlls.listsSeen.size(), 1u);
  EXPECT_EQ(listDlls.listsSeen[0], "\"memo.txt\" -d0\r\n\"Photos\" -d1\r\n");
  EXPECT_FALSE(ListFileThere());
  EXPECT_TRUE(ui.boxes.empty());
}

// A drive's root as the one item: named after the drive, put on the desktop (with the
// same-place box on), its root handed to the DLL whole; a typed destination and name still win.
TEST_F(DropTest, ADrivesRootIsNamedAfterTheDriveAndGoesToTheDesktop) {
  wchar_t label[MAX_PATH + 1] = {};
  GetVolumeInformationW(L"C:\\", label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
  const std::wstring name = label[0] ? std::wstring(label) : L"C";
  wchar_t desktop[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)));
  const std::string place = Ansi(std::wstring(desktop) + L"\\" + name);
  struct Case {
    MenuItem* menu;
    std::wstring item;
    std::string command;
  };
  const Case cases[] = {
      {&Main.mnuTev, L"C:\\", "a \"" + place + ".tev\" \"C:\\\" *.*"},
      {&Main.mnuZip, L"C:\\", "-r -9 \"" + place + ".zip\" \"C:\\\" *.*"},
      {&Main.mnuLzh, L"c:", "a -d1 -y1 -h2 -jm2 \"" + place + ".lzh\" \"c:\\\" *.*"},
  };
  for (const Case& c : cases) {
    c.menu->DoClick();
    listDlls.calls.clear();
    ExecuteDrop({c.item});
    ASSERT_FALSE(listDlls.calls.empty()) << c.command;
    EXPECT_EQ(listDlls.calls.back().text, c.command);
  }
  Main.mnuTev.DoClick();
  Main.chkAftFolderPath.SetValue(0);
  Main.txtAftFolderPath.SetText(data.path());
  Main.chkAftFilePath.SetValue(0);
  Main.txtAftFilePath.SetText(L"ドライブ全体");
  listDlls.calls.clear();
  ExecuteDrop({L"C:\\"});
  ASSERT_FALSE(listDlls.calls.empty());
  EXPECT_EQ(listDlls.calls.back().text,
            "a \"" + Ansi(data.path() + L"\\ドライブ全体") + ".tev\" \"C:\\\" *.*");
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace tool_test
