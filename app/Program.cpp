#include "app/Program.h"

#include <windows.h>

#include "app/Wiring.h"
#include "drivers/ArchiverDlls.h"
#include "form/AppState.h"
#include "form/Fso.h"
#include "form/Main.h"
#include "form/Ui.h"
#include "settings/SRWemodeInit.h"

namespace {

std::wstring g_programFolderOverride;

// "" when the text ends with "\", otherwise "\".
std::wstring SepFor(const std::wstring& folder) {
  return !folder.empty() && folder.back() == L'\\' ? L"" : L"\\";
}

struct Found {
  bool found = false;
  std::string path;
};

Found Search(const char* name) {
  Found f;
  f.found = CurrentDllSearch().Search(name, f.path) != 0;
  return f;
}

// A DLL that was found but cannot be loaded (or lacks an entry) counts as not found.
void LoadOrDrop(Found& f, ArchiverDll dll) {
  if (f.found && !Dlls().Load(dll, f.path)) f.found = false;
}

}  // namespace

std::wstring ProgramFolder() {
  if (!g_programFolderOverride.empty()) return g_programFolderOverride;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return path;
  std::wstring folder = path.substr(0, slash);
  // A drive root keeps its "\" (C:\), as the platform reports it.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

void SetProgramFolder(const std::wstring& folder) { g_programFolderOverride = folder; }

void MainLoad() {
  // The existence test of the settings file below needs no object of its own here.
  Main.AppPathSep = SepFor(ProgramFolder());

  Found zip32j = Search("ZIP32J.DLL");
  Found zip32 = Search("ZIP32.DLL");
  Found unlha = Search("unlha32.dll");
  Found tev = Search("TEV.DLL");
  Found sevenZip = Search("7-ZIP32.DLL");
  if (!zip32.found) zip32 = Search("IZIP32J.DLL");

  // ZIP32J.DLL is of use only with ZIP32.DLL or IZIP32J.DLL beside it.
  if (zip32.found) LoadOrDrop(zip32j, ArchiverDll::Zip);
  LoadOrDrop(unlha, ArchiverDll::Unlha);
  LoadOrDrop(tev, ArchiverDll::Tev);
  LoadOrDrop(sevenZip, ArchiverDll::SevenZip);

  AppState.HasZipDll = zip32j.found && zip32.found;
  if (!AppState.HasZipDll) Main.mnuZip.SetEnabled(false);
  AppState.HasLhaDll = unlha.found;
  if (!AppState.HasLhaDll) Main.mnuLzh.SetEnabled(false);
  AppState.Has7ZipDll = sevenZip.found;
  if (!AppState.Has7ZipDll) Main.mnuZip.SetEnabled(false);
  AppState.HasTevDll = tev.found;
  if (!AppState.HasTevDll) Main.mnuTev.SetEnabled(false);

  ProbeDllVersions();

  AppState.AppPath = ProgramFolder();
  EmodeDefaults();
  if (FileExists(EmodeFilePath())) EmodeLoad();
}

void ProbeDllVersions() {
  if (AppState.HasZipDll) Dlls().ZipGetVersion();
  if (AppState.Has7ZipDll) Dlls().SevenZipGetVersion();
  AppState.Has7ZipTypeEntry = AppState.Has7ZipDll && Dlls().FindSevenZipGetArchiveType();
  if (AppState.HasLhaDll) Dlls().UnlhaGetVersion();
  if (AppState.HasTevDll) Dlls().TevGetVersion();
}

void ResetProgram() {
  AppState = {};
  InstallUi(nullptr);
  InstallDlls(nullptr);
  InstallDllSearch(nullptr);
  SetProgramFolder(L"");
  Main.Reset();
  Main.ClearEvents();
  WireEvents(Main);
}
