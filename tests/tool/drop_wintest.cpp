// The drop action: one item in each mode with its archive checks and prompts, several items
// through the drop list file, which is checked byte for byte as the DLL would read it.
#include "app/ModeSwitch.h"
#include "drivers/Ansi.h"
#include "jobs/ExecuteDrop.h"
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
  for (const Case& c : cases) {
    std::string text;
    std::wstring bad;
    ASSERT_TRUE(DropListText(items, c.type, text, bad));
    EXPECT_EQ(text, c.want) << "type " << c.type;
  }
}

TEST_F(DropTest, SeveralItemsGoThroughTheListFileWhichIsGoneAfterwards) {
  struct Case {
    MenuItem* menu;
    const char* entry;
    int type;
  };
  const Case cases[] = {
      {&Main.mnuTev, "Tevmain", 3}, {&Main.mnuZip, "Zip", 1}, {&Main.mnuLzh, "Unlha", 2}};
  const std::vector<std::wstring> items = {data / L"Photos", data / L"memo.txt"};
  for (const Case& c : cases) {
    c.menu->DoClick();
    WriteBytes(listDlls.listPath, "left over from before, longer than the new list\r\n");
    listDlls.calls.clear();
    listDlls.listsSeen.clear();
    ExecuteDrop(items);
    std::string want;
    std::wstring badItem;
    ASSERT_TRUE(DropListText(items, c.type, want, badItem));
    ASSERT_EQ(listDlls.Entries(), std::vector<std::string>{c.entry}) << c.entry;
    EXPECT_EQ(listDlls.listsSeen[0], want) << c.entry;
    EXPECT_NE(listDlls.calls[0].text.find("rp.lst"), std::string::npos) << listDlls.calls[0].text;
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

TEST_F(DropTest, AListFileThatCannotBeMadeStopsBeforeTheDriver) {
  CreateDirectoryW(listDlls.listPath.c_str(), nullptr);  // a folder holds the name
  ExecuteDrop({data / L"memo.txt", data / L"Photos"});
  EXPECT_TRUE(listDlls.calls.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, L"てぶろ～く");
  EXPECT_EQ(ui.boxes[0].icon(), static_cast<UINT>(MB_ICONERROR));
  EXPECT_NE(ui.boxes[0].text.find(L"rp.lst"), std::wstring::npos);
  RemoveDirectoryW(listDlls.listPath.c_str());
}

TEST_F(DropTest, RefusedDrops) {
  // No paths at all: ignored.
  ExecuteDrop({});
  EXPECT_TRUE(ui.boxes.empty());
  // More items than the drop can count.
  std::vector<std::wstring> many(kMaxDropItems + 1, data / L"memo.txt");
  ExecuteDrop(many);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(L"32766"), std::wstring::npos);
  EXPECT_EQ(ui.boxes[0].icon(), static_cast<UINT>(MB_ICONERROR));
  // A name the code page cannot hold would reach the DLL with "?" in it, a wildcard.
  ExecuteDrop({data / L"memo.txt", data / L"smile\U0001F600.txt"});
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_NE(ui.boxes[1].text.find(L"smile"), std::wstring::npos);
  EXPECT_TRUE(listDlls.calls.empty());
  EXPECT_FALSE(ListFileThere());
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
    EXPECT_NE(ui.boxes[0].text.find(other / L"other.txt"), std::wstring::npos);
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

}  // namespace
}  // namespace tool_test
