// The compress-mode settings file. Lines are "key = value": the key is everything before the first
// "=" less one character, the value everything after it less one character, so the writer's
// " = " gives both exactly; keys and values are compared exactly. The file is read and written
// whole, in the system's ANSI code page; a line ends at CR LF, CR or LF.
#include "settings/SRWemodeInit.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "form/Ansi.h"
#include "form/AppState.h"
#include "form/Main.h"

namespace {

// Any number other than ZIP or LZH gives the TEV item, so pass only one of the three types.
MenuItem& TypeMenu(int type) {
  return type == ArcTypeZip ? Main.mnuZip : type == ArcTypeLzh ? Main.mnuLzh : Main.mnuTev;
}

// Tries the types in order and chooses the first available; false when none is.
bool ChooseFirstAvailable(std::initializer_list<int> order) {
  // When no type is available nothing is touched: ArcType, its text and the menu marks stay as
  // they were.
  for (int type : order) {
    if (ArcTypeAvailable(type)) {
      ChooseArcType(type);
      return true;
    }
  }
  return false;
}

// Shares reading and writing, so another program holding the file open with compatible sharing
// does not make the load fail. On false, bytes may hold a partial read and must not be used.
bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart > (64 << 20)) {
    ok = false;  // a settings file is a few hundred bytes; anything this large is not one
  } else {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    // ReadFile may deliver less than asked for, so it is called until the size is reached. Zero
    // bytes mean the file became shorter since its size was taken; cutting bytes to what was read
    // then ends the loop.
    while (ok && done < bytes.size()) {
      DWORD got = 0;
      if (!ReadFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr))
        ok = false;
      else if (got == 0)
        bytes.resize(done);
      done += got;
    }
  }
  CloseHandle(h);
  return ok;
}

// Blank lines come out as empty strings, which SplitLine skips. A line end at the very end of the
// text adds no further line: "a\r\nb\r\n" gives "a" and "b".
std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      lines.push_back(text.substr(start, i - start));
      // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Unknown keys, and values a setting does not accept, change nothing, so the earlier state stays.
// Lines take effect in file order: of two lines with the same key, the later accepted one wins.
void ApplyLine(const std::wstring& key, const std::wstring& value) {
  if (key == L"[Type]") {
    // The saved type is only tried first. If its DLLs are gone, the next available type in the
    // list is chosen, so "1" without the ZIP DLLs falls back to TEV, then LZH.
    if (value == L"3")
      ChooseFirstAvailable({ArcTypeTev, ArcTypeZip, ArcTypeLzh});
    else if (value == L"1")
      ChooseFirstAvailable({ArcTypeZip, ArcTypeTev, ArcTypeLzh});
    else if (value == L"2")
      ChooseFirstAvailable({ArcTypeLzh, ArcTypeTev, ArcTypeZip});
  } else if (key == L"[File folder type]") {
    if (value == L"0")
      Main.optSelectFile.SetValue(true);
    else if (value == L"1")
      Main.optSelectFolder.SetValue(true);
  } else if (key == L"[File path]") {
    Main.txtBefFilePath.SetText(value);
  } else if (key == L"[Folder path]") {
    Main.txtBefFolderPath.SetText(value);
  } else if (key == L"[Folder dialogbox path]") {
    AppState.EmodeFolderDialogboxPath = value;
  } else if (key == L"[File filter]") {
    // The test admits exactly one digit, so the subtraction below gives 1 to 3.
    if (value == L"1" || value == L"2" || value == L"3")
      AppState.EmodeFileFilter = static_cast<int16_t>(value[0] - L'0');
  } else if (key == L"[After folder path]") {
    Main.txtAftFolderPath.SetText(value);
  } else if (key == L"[After folder dialogbox path]") {
    AppState.EmodeAfterFolderDialogboxPath = value;
  } else if (key == L"[After check box]") {
    SetCheckFrom(Main.chkAftFolderPath, value);
  } else if (key == L"[After file name]") {
    Main.txtAftFilePath.SetText(value);
  } else if (key == L"[After file name check box]") {
    SetCheckFrom(Main.chkAftFilePath, value);
  } else if (key == L"[ZIP password check box]") {
    SetCheckFrom(Main.chkZipPassWord, value);
  } else if (key == L"[Commondialog file path]") {
    AppState.EmodeCommondialogPath = value;
  } else if (key == L"[Double encode chk box]") {
    SetCheckFrom(Main.chkDouble, value);
  }
}

// False when the load must fail as a whole: the "=" is the line's first or last character.
bool SplitLine(const std::wstring& line,
               const std::function<void(const std::wstring&, const std::wstring&)>& apply) {
  // For "[Type] = 3", eq is 7, p is 8 and length is 10, so the key is the first 6 characters and
  // the value the last 1. Only the first "=" divides the line; later ones, as in a path, belong to
  // the value.
  size_t eq = line.find(L'=');
  if (eq == std::wstring::npos) return true;  // no "=": skipped
  long long p = static_cast<long long>(eq) + 1;
  long long length = static_cast<long long>(line.size());
  long long keyLength = p - 2;
  long long valueLength = length - p - 1;
  // An empty value still needs its space: "[File path] = " gives length 0, but the same line with
  // the trailing space trimmed gives -1 and fails the whole load.
  if (keyLength < 0 || valueLength < 0) return false;
  apply(line.substr(0, static_cast<size_t>(keyLength)),
        line.substr(static_cast<size_t>(length - valueLength)));
  return true;
}

}  // namespace

// Lines are applied as they are split, so false can come after some have already taken effect; a
// caller that needs all or nothing must reset its state, as EmodeLoad does. An empty file succeeds
// without a call.
bool ForEachSettingsLine(const std::wstring& path,
                         const std::function<void(const std::wstring& key,
                                                  const std::wstring& value)>& apply) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  for (const std::wstring& line : SplitLines(FromAnsi(bytes)))
    if (!SplitLine(line, apply)) return false;
  return true;
}

bool WriteSettingsFile(const std::wstring& path,
                       const std::vector<std::pair<std::wstring, std::wstring>>& lines) {
  // The file stays in the ANSI code page. A value it cannot hold (a path of names outside it) is
  // not written as "?": the line keeps the value the file had, or is left out when it had none,
  // so that the next start reads its default.
  std::map<std::wstring, std::wstring> before;
  // The old file is read at most once, and only when some value does not fit the code page.
  bool readBefore = false;
  std::wstring text;
  for (const auto& [key, value] : lines) {
    bool lossless = true;
    ToAnsi(value, &lossless);
    if (lossless) {
      text += key + L" = " + value + L"\r\n";
      continue;
    }
    if (!readBefore) {
      readBefore = true;
      // The result is ignored on purpose: with a missing file or a malformed line, the map just
      // holds the lines read up to there. For a repeated key, emplace keeps the first value.
      ForEachSettingsLine(path, [&](const std::wstring& k, const std::wstring& v) { before.emplace(k, v); });
    }
    const auto old = before.find(key);
    if (old != before.end()) text += key + L" = " + old->second + L"\r\n";
  }
  std::string bytes = ToAnsi(text);
  // CREATE_ALWAYS empties the existing file, so the old values must have been read before this
  // point.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure too.
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(h);
  return ok;
}

// Any state other than 0 is saved as "1", the only other text SetCheckFrom accepts.
std::wstring CheckText(const CheckBox& box) { return box.Value() != 0 ? L"1" : L"0"; }

// Any text but "0" and "1" leaves the box as it is.
void SetCheckFrom(CheckBox& box, const std::wstring& value) {
  if (value == L"0")
    box.SetValue(0);
  else if (value == L"1")
    box.SetValue(1);
}

// ZIP needs two DLLs, because its archives are checked and extracted by 7-ZIP32.DLL. A number that
// is no type is unavailable.
bool ArcTypeAvailable(int type) {
  switch (type) {
    case ArcTypeTev:
      return AppState.HasTevDll;
    case ArcTypeZip:
      return AppState.HasZipDll && AppState.Has7ZipDll;
    case ArcTypeLzh:
      return AppState.HasLhaDll;
  }
  return false;
}

// Keeps the type's text, its number, the three menu marks and the ZIP password box in step, so
// change the type through here. It does not test availability; ChooseFirstAvailable does that
// first.
void ChooseArcType(int type) {
  AppState.ArcTypeText = std::to_wstring(type);
  AppState.ArcType = static_cast<int16_t>(type);
  for (int t : {ArcTypeZip, ArcTypeLzh, ArcTypeTev}) TypeMenu(t).SetChecked(t == type);
  Main.chkZipPassWord.SetVisible(type == ArcTypeZip);
}

std::wstring EmodeFilePath() { return AppState.AppPath + L"\\TevEmodeInit.ini"; }

// AppPath must be set before this runs, since the file dialog's folder is taken from it.
void EmodeDefaults() {
  Main.txtBefFilePath.SetText(L"");
  Main.txtBefFolderPath.SetText(L"");
  AppState.EmodeFolderDialogboxPath = L"C:\\My Documents";
  AppState.EmodeCommondialogPath = AppState.AppPath;
  Main.EmodeCommonDialog.InitDir = AppState.EmodeCommondialogPath;
  AppState.EmodeFileFilter = 1;
  Main.txtAftFolderPath.SetText(L"");
  AppState.EmodeAfterFolderDialogboxPath = L"";
  Main.chkAftFolderPath.SetValue(1);
  Main.txtAftFilePath.SetText(L"");
  Main.chkAftFilePath.SetValue(1);
  Main.chkZipPassWord.SetValue(0);
  AppState.Mode = 0;
  Main.optSelectFile.SetValue(true);
  Main.mnuEmode.SetChecked(true);
  AppState.ArcTypeText = L"3";
  Main.chkDouble.SetValue(0);
  Main.mnuZip.SetChecked(false);
  Main.mnuLzh.SetChecked(false);
  Main.mnuTev.SetChecked(false);
  Main.chkZipPassWord.SetVisible(false);
  // Must come last: it replaces the "3", the cleared menu marks and the hidden password box set
  // above. With no DLL available, those remain.
  ChooseFirstAvailable({ArcTypeTev, ArcTypeZip, ArcTypeLzh});
}

// A malformed line may follow others that were already applied, so a failure sets everything back
// to the defaults. Mode and its menu mark have no line in the file and are set here.
void EmodeLoad() {
  if (!ForEachSettingsLine(EmodeFilePath(), ApplyLine)) {
    EmodeDefaults();
    return;
  }
  AppState.Mode = 0;
  Main.mnuEmode.SetChecked(true);
}

// Both dialog folders are first overwritten from the text boxes, so each is saved with the same
// value as its box.
void EmodeSave() {
  AppState.EmodeFolderDialogboxPath = Main.txtBefFolderPath.Text();
  AppState.EmodeAfterFolderDialogboxPath = Main.txtAftFolderPath.Text();
  // The menu marks decide the saved type, not ArcType; with neither TEV nor ZIP marked it is "2".
  AppState.ArcTypeText = Main.mnuTev.Checked() ? L"3" : Main.mnuZip.Checked() ? L"1" : L"2";

  // Each key must match its text in ApplyLine exactly, or the setting is silently ignored at the
  // next load. The order of the lines does not matter there.
  const std::vector<std::pair<std::wstring, std::wstring>> lines = {
      {L"[Type]", AppState.ArcTypeText},
      {L"[File folder type]", Main.optSelectFile.Value() ? L"0" : L"1"},
      {L"[File path]", Main.txtBefFilePath.Text()},
      {L"[Folder path]", Main.txtBefFolderPath.Text()},
      {L"[Folder dialogbox path]", AppState.EmodeFolderDialogboxPath},
      {L"[File filter]", std::to_wstring(AppState.EmodeFileFilter)},
      {L"[After folder path]", Main.txtAftFolderPath.Text()},
      {L"[After folder dialogbox path]", AppState.EmodeAfterFolderDialogboxPath},
      {L"[After check box]", CheckText(Main.chkAftFolderPath)},
      {L"[After file name]", Main.txtAftFilePath.Text()},
      {L"[After file name check box]", CheckText(Main.chkAftFilePath)},
      {L"[ZIP password check box]", CheckText(Main.chkZipPassWord)},
      {L"[Commondialog file path]", AppState.EmodeCommondialogPath},
      {L"[Double encode chk box]", CheckText(Main.chkDouble)},
  };
  // A failed write also resets the window's controls and AppState, and may thereby change the
  // chosen type. Callers must read ArcType again after a save.
  if (!WriteSettingsFile(EmodeFilePath(), lines)) EmodeDefaults();
}
