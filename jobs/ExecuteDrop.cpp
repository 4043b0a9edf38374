#include "jobs/ExecuteDrop.h"

#include <windows.h>

#include "drivers/ArchiverDlls.h"
#include "drivers/DllText.h"
#include "drivers/CommonApi.h"
#include "drivers/SevenZipapi.h"
#include "form/Ansi.h"
#include "form/AppState.h"
#include "form/Main.h"
#include "form/ModeSeam.h"
#include "form/Ui.h"
#include "jobs/ArcTypes.h"
#include "jobs/CodePageCheck.h"
#include "jobs/DropListFile.h"
#include "jobs/ExecuteJob.h"

namespace {

const wchar_t kTitle[] = L"てぶろ～く";

void Error(const std::wstring& text) { CurrentUi().MsgBox(text, kTitle, MB_OK | MB_ICONERROR); }
bool Ask(const std::wstring& text) { return CurrentUi().MsgBox(text, kTitle, MB_YESNO) == IDYES; }

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RunJob(const std::wstring& path) {
  std::wstring source = path;
  ExecuteJob(source);
}

void OneItemCompressMode(const std::wstring& first) {
  if (IsFolder(first) || Main.chkDouble.Value() != 0) {
    RunJob(first);
    return;
  }
  struct Check {
    bool available;
    ArchiveKind kind;
    const wchar_t* prompt;
  };
  const wchar_t* tev = L"はTEVファイルです。解凍モードに移行しますか？";
  const wchar_t* lzh = L"はLZHファイルです。解凍モードに移行しますか？";
  const wchar_t* zip = L"はZIPファイルです。解凍モードに移行しますか？";
  std::vector<Check> checks;
  if (AppState.HasTevDll)
    checks = {{true, ArchiveKind::Tev, tev},
              {AppState.HasLhaDll, ArchiveKind::Lzh, lzh},
              {AppState.Has7ZipDll, ArchiveKind::Zip, zip}};
  else
    checks = {{AppState.Has7ZipDll, ArchiveKind::Zip, zip},
              {AppState.HasLhaDll, ArchiveKind::Lzh, lzh}};
  for (const Check& c : checks) {
    if (!c.available || !DllTakes(KindDll(c.kind), first) || !RecognisedAs(c.kind, first)) continue;
    // 7-ZIP32.DLL reads more than ZIP: the prompt names the kind it says.
    const std::wstring prompt = c.kind == ArchiveKind::Zip
                                    ? L"は" + SevenZipKindWord(first) + L"ファイルです。解凍モードに移行しますか？"
                                    : std::wstring(c.prompt);
    if (!Ask(first + prompt)) return;
    CallEnterDmode();
    RunJob(first);
    return;
  }
  RunJob(first);
}

void OneItemDecompressMode(const std::wstring& first) {
  bool recognised = false;
  if (!IsFolder(first)) {
    // Every available check is made, in this order, whatever the earlier ones answered.
    const auto check = [&](bool available, ArchiveKind kind) {
      if (available && DllTakes(KindDll(kind), first) && RecognisedAs(kind, first)) recognised = true;
    };
    check(AppState.HasTevDll, ArchiveKind::Tev);
    check(AppState.Has7ZipDll, ArchiveKind::Zip);
    check(AppState.HasLhaDll, ArchiveKind::Lzh);
  }
  if (recognised) {
    RunJob(first);
    return;
  }
  if (!Ask(L"圧縮モードに移行しますか？")) return;
  CallEnterEmode();
  RunJob(first);
}

// The destination checks of the start action, on the fields as they stand, as `dll` sees them.
bool DestinationReady(ArchiverDll dll) {
  if (Main.chkAftFolderPath.Value() == 0) {
    const std::wstring destination = AsDllSees(dll, Main.txtAftFolderPath.Text());
    if (destination.empty()) {
      Error(L"実行先が指定されていません");
      return false;
    }
    if (!FoundAsStartFinds(destination)) {
      if (!FoundAsStartFinds(destination.substr(0, 3))) {
        Error(L"実行先パスが存在しません");
        return false;
      }
      if (!CreateDirectoryW(destination.c_str(), nullptr)) {
        Error(L"実行先フォルダ作成失敗");
        return false;
      }
    }
  }
  if (Main.txtAftFilePath.Text().empty() && Main.chkAftFilePath.Value() == 0) {
    Error(L"圧縮後ファイル名が入力されていません");
    return false;
  }
  return true;
}

// The user's temporary folder, ending in a separator; "" when there is none or `dll` could not be
// given its path whole.
std::wstring TemporaryFolder(ArchiverDll dll) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return L"";
  const std::wstring folder(buffer, n);
  return DllTakes(dll, folder) ? folder : L"";
}

std::wstring FolderPart(const std::wstring& item) {
  std::wstring baseName, name;
  return SplitFilePath(item, baseName, name);
}

// The first item whose folder is not the first item's (names compared as the file system does,
// without regard to case), or null.
const std::wstring* ItemOfAnotherFolder(const std::vector<std::wstring>& items) {
  const std::wstring base = FolderPart(items.front());
  for (const std::wstring& item : items) {
    const std::wstring folder = FolderPart(item);
    if (CompareStringOrdinal(folder.c_str(), static_cast<int>(folder.size()), base.c_str(),
                             static_cast<int>(base.size()), TRUE) != CSTR_EQUAL)
      return &item;
  }
  return nullptr;
}

// TEV and ZIP lines carry bare names that the DLL looks up in the first item's folder: an item of
// another folder would be missing there, or another file of the same name would go into the
// archive in its place. False, after telling the user, for such a drop.
bool OneFolderForBareNames(const std::vector<std::wstring>& items, int arcType) {
  const ArcTypeRow* type = ArcTypeRowOf(arcType);
  if (!type || !type->bareNames) return true;
  const std::wstring* other = ItemOfAnotherFolder(items);
  if (!other) return true;
  Error(std::wstring(type->name) +
        L"形式では、別のフォルダにある項目をまとめて圧縮できません。\r\n"
        L"同じフォルダの項目だけをドロップするか、LZH形式を選んでください。\r\n" +
        *other);
  return false;
}

void SeveralItems(const std::vector<std::wstring>& items, std::wstring& first) {
  // Every refusal comes before the mode question, so that a refused drop changes nothing. The
  // type is the one chosen in the menu, which the switch to compress mode keeps.
  if (!OneFolderForBareNames(items, AppState.ArcType)) return;
  // With no type chosen nothing is compressed; the checks then go as for an ANSI DLL.
  if (!DestinationReady(TypeDll(AppState.ArcType).value_or(ArchiverDll::Zip))) return;
  if (AppState.Mode == 1) {
    const int typeBefore = AppState.ArcType;
    if (!Ask(L"圧縮モードに移行しますか？")) return;
    CallEnterEmode();
    // The settings file of compress mode chose another type (it could not be written, or was
    // changed by hand): that type's rule holds.
    if (AppState.ArcType != typeBefore && !OneFolderForBareNames(items, AppState.ArcType)) return;
  }
  const ArcTypeRow* type = ArcTypeRowOf(AppState.ArcType);
  if (!type) return;  // no type could be chosen: nothing to do
  const ArchiverDll dll = type->writer;
  // The type chosen after the switch may take UTF-16 less than the one the names were let through for.
  for (const std::wstring& item : items)
    if (!FitsCodePageFor(dll, item)) return;

  const std::string text = DropListText(items, type->number);
  const std::wstring programFolder = AppState.AppPath + Main.AppPathSep;
  DropListFile list;
  if (!list.Write(programFolder, text)) {
    // A program folder that cannot be written (the tool unpacked under Program Files): the
    // user's temporary folder takes the list instead.
    const std::wstring temporary = TemporaryFolder(dll);
    if (temporary.empty() || !list.Write(temporary, text)) {
      Error(L"一覧ファイルを作成できません。\r\n" + programFolder + L"rp.lst");
      return;
    }
  }
  std::wstring driverListPath = list.Path();
  type->compressList(first, driverListPath);
  // The list file goes when `list` does, after the DLL has read it.
}

}  // namespace

std::string DropListText(const std::vector<std::wstring>& items, int arcType) {
  const ArcTypeRow* type = ArcTypeRowOf(arcType);
  const bool utf8 = type && TakesWide(type->writer);
  std::string text = utf8 ? "\xEF\xBB\xBF" : "";
  for (const std::wstring& item : items) {
    std::wstring baseName, name;
    std::wstring folderPart = SplitFilePath(item, baseName, name);
    const bool folder = IsFolder(item);
    std::wstring line = type ? type->listLine(folderPart, name, folder) : std::wstring();
    line += L"\r\n";
    if (utf8) {
      std::string bytes(line.size() * 3, '\0');
      bytes.resize(WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(),
                                       static_cast<int>(bytes.size()), nullptr, nullptr));
      text += bytes;
    } else {
      text += ToAnsi(line);
    }
  }
  return text;
}

void ExecuteDrop(const std::vector<std::wstring>& items) {
  if (items.empty()) return;  // a drop without a file list
  if (items.size() > kMaxDropItems) {
    Error(L"一度にドロップできるのは" + std::to_wstring(kMaxDropItems) + L"個までです。\r\n" +
          std::to_wstring(items.size()) + L"個がドロップされました。");
    return;
  }
  // One item goes the start action's way; several are compressed with the chosen type's DLL.
  for (const std::wstring& item : items)
    if (items.size() == 1 ? !FitsCodePage(item) : !FitsCodePageFor(TypeDll(AppState.ArcType), item)) return;
  std::wstring first = items.front();
  // "D:" would be the drive's current folder: a drive's root keeps its separator.
  const bool driveRoot = first.size() == 3 && first[1] == L':';
  if (!driveRoot && !first.empty() && first.back() == L'\\') first.pop_back();
  if (items.size() == 1) {
    if (AppState.Mode == 0)
      OneItemCompressMode(first);
    else
      OneItemDecompressMode(first);
    return;
  }
  SeveralItems(items, first);
}
