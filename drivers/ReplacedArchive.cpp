#include "drivers/ReplacedArchive.h"

#include <windows.h>

#include "form/Ui.h"
#include "drivers/Ansi.h"

namespace {

// The message of an archive that cannot be taken out of the way.
void TellCannotRemove(const std::wstring& archivePath) {
  CurrentUi().MsgBox(archivePath + L"を削除できませんでした。" + L"\r\n" +
                         L"ファイルが読み取り専用か、他のプログラムが使用中です。圧縮を中止しました。",
                     L"Failed", MB_OK | MB_ICONERROR);
}

// The full form of a path, without a trailing "\" ("C:" for a drive root, "\\srv\share" for a
// share).
std::wstring FullPath(const std::wstring& path) {
  // "C:" names the drive itself here (a dropped drive root), not its current folder.
  if (path.size() == 2 && path[1] == L':') return path;
  std::wstring out = path;
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need != 0) {
    out.assign(need, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), need, out.data(), nullptr);
    out.resize(n < need ? n : 0);
    if (out.empty()) out = path;
  }
  while (out.size() > 1 && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
  return out;
}

// The length of the drive ("C:") or share ("\\srv\share") a full path begins with.
size_t RootLength(const std::wstring& path) {
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path.size();
    const size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
  }
  return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

// The folder holding `path`; "" for a drive or a share itself.
std::wstring ParentOf(const std::wstring& path) {
  const size_t root = RootLength(path);
  if (path.size() <= root) return L"";
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos || slash < root) return path.substr(0, root);
  return path.substr(0, slash);
}

bool SameText(const wchar_t* a, size_t an, const wchar_t* b, size_t bn) {
  return CompareStringOrdinal(a, static_cast<int>(an), b, static_cast<int>(bn), TRUE) == CSTR_EQUAL;
}

// `folder` is `root` or lies inside it (names compared as the file system does, without regard to
// case).
bool AtOrInside(const std::wstring& folder, const std::wstring& root) {
  if (root.empty() || folder.size() < root.size()) return false;
  if (folder.size() > root.size() && folder[root.size()] != L'\\') return false;
  return SameText(folder.c_str(), root.size(), root.c_str(), root.size());
}

// A full path as the file functions take it whatever its length: near MAX_PATH, in its "\\?\"
// form (the set-aside name is longer than the archive's, so an archive path of 257 characters
// already needs it).
std::wstring Win32Form(const std::wstring& full) {
  if (full.size() < 248 || full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Moves the archive to the first free set-aside name in `folder`; "" when it cannot be moved. A
// read-only archive stays where it is: its moved copy could not be removed after the new one is
// written.
std::wstring MoveAside(const std::wstring& archive, const std::wstring& folder, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) return L"";
  for (int n = 1; n < 100; ++n) {
    const std::wstring aside = SetAsideName(folder, archive, n);
    // No copy across volumes: the move has to stay a rename.
    if (MoveFileExW(Win32Form(archive).c_str(), Win32Form(aside).c_str(), 0)) {
      SetFileAttributesW(Win32Form(aside).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
      return aside;
    }
    // Another copy (an earlier crash's) has this name: never touch it, take the next one.
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return L"";
  }
  return L"";
}

struct Aside {
  std::wstring archive;  // full path
  std::wstring copy;     // full path of the set-aside copy
  DWORD attributes;      // the archive's own attributes
};

// The copy that stays, shown again and named to the user, who has to take care of it.
void TellWhereTheOldArchiveIs(const Aside& a, const std::wstring& lead) {
  SetFileAttributesW(Win32Form(a.copy).c_str(), a.attributes & ~FILE_ATTRIBUTE_HIDDEN);
  CurrentUi().MsgBox(lead + L"\r\n" + L"元の書庫は次の場所にあります。" + L"\r\n" + a.copy, L"Failed",
                     MB_OK | MB_ICONERROR);
}

// Puts the copy back under the archive's name, over whatever the archiver left there.
void PutBack(const Aside& a) {
  if (MoveFileExW(Win32Form(a.copy).c_str(), Win32Form(a.archive).c_str(),
                  MOVEFILE_REPLACE_EXISTING)) {
    SetFileAttributesW(Win32Form(a.archive).c_str(), a.attributes);
    return;
  }
  TellWhereTheOldArchiveIs(a, a.archive + L"を元に戻せませんでした。");
}

// The copy of the call running now, for the crash filter.
const Aside* g_running = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

// An exception nobody handles inside the archiver ends the process: the old archive goes back
// first. The filter before ours decides what then happens to the process.
LONG WINAPI PutBackOnCrash(EXCEPTION_POINTERS* info) {
  if (const Aside* a = g_running) {
    g_running = nullptr;
    PutBack(*a);
  }
  return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

int32_t CallGuarded(const Aside& a, const std::function<int32_t()>& call) {
  g_running = &a;
  g_previousFilter = SetUnhandledExceptionFilter(PutBackOnCrash);
  const int32_t result = call();
  SetUnhandledExceptionFilter(g_previousFilter);
  g_previousFilter = nullptr;
  g_running = nullptr;
  return result;
}

bool IsFile(const std::wstring& full) {
  const DWORD attributes = GetFileAttributesW(Win32Form(full).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring SetAsideName(const std::wstring& folder, const std::wstring& archivePath, int n) {
  const size_t slash = archivePath.find_last_of(L"\\/");
  const std::wstring name = slash == std::wstring::npos ? archivePath : archivePath.substr(slash + 1);
  return folder + L"\\" + name + L".~" + std::to_wstring(n);
}

std::wstring SetAsideFolder(const std::wstring& archivePath, const std::vector<std::wstring>& sources) {
  std::vector<std::wstring> roots;
  for (const std::wstring& s : sources) roots.push_back(FullPath(s));
  std::wstring folder = ParentOf(FullPath(archivePath));
  // Moving beside one source folder can land inside another (an LZH list names items of several
  // folders): go on until no source holds the folder.
  for (bool moved = true; moved && !folder.empty();) {
    moved = false;
    for (const std::wstring& root : roots) {
      if (!AtOrInside(folder, root)) continue;
      folder = ParentOf(root);
      moved = true;
      break;
    }
  }
  return folder;
}

std::vector<std::wstring> ListedItems(const std::wstring& listPath, const std::wstring& baseFolder) {
  std::vector<std::wstring> items;
  HANDLE h = CreateFileW(listPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return items;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  // A list for a wide entry is UTF-8 with its byte-order mark, one for an ANSI entry ANSI.
  std::wstring text;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.resize(bytes.size());
    text.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data() + 3, static_cast<int>(bytes.size() - 3),
                                    text.data(), static_cast<int>(text.size())));
  } else {
    text = FromAnsi(bytes);
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::vector<std::wstring> quoted;
    for (size_t q = text.find(L'"', start); q < end;) {
      const size_t close = text.find(L'"', q + 1);
      if (close >= end) break;
      quoted.push_back(text.substr(q + 1, close - q - 1));
      q = text.find(L'"', close + 1);
    }
    if (quoted.size() == 1) items.push_back(baseFolder + quoted[0]);
    if (quoted.size() >= 2) items.push_back(quoted[0] + quoted[1]);
    start = end + 1;
  }
  return items;
}

CallOutcome CallReplacing(bool replace, const std::wstring& archivePath,
                          const std::vector<std::wstring>& sources,
                          const std::function<int32_t()>& call, int32_t& result) {
  Aside aside{FullPath(archivePath), L"", INVALID_FILE_ATTRIBUTES};
  if (replace) {
    aside.attributes = GetFileAttributesW(Win32Form(aside.archive).c_str());
    // Gone since the question: there is nothing to keep.
    if (aside.attributes != INVALID_FILE_ATTRIBUTES) {
      const std::wstring folder = SetAsideFolder(aside.archive, sources);
      bool outOfTheWay = false;
      if (!folder.empty()) {
        aside.copy = MoveAside(aside.archive, folder, aside.attributes);
        outOfTheWay = !aside.copy.empty();
      } else if (!(aside.attributes & FILE_ATTRIBUTE_READONLY)) {
        // A whole drive is compressed: no place of the volume is outside it, and a copy on
        // another volume would not be a rename. The old archive goes as the answer Yes says.
        outOfTheWay = DeleteFileW(Win32Form(aside.archive).c_str()) != 0;
      }
      if (!outOfTheWay) {
        TellCannotRemove(archivePath);
        return CallOutcome::NotRun;
      }
    }
  }
  if (aside.copy.empty()) {
    result = call();
    return result == 0 ? CallOutcome::Succeeded : CallOutcome::Failed;
  }
  result = CallGuarded(aside, call);
  // A success that left no archive would otherwise cost the user the old one.
  if (result == 0 && IsFile(aside.archive)) {
    const std::wstring copy = Win32Form(aside.copy);
    SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(copy.c_str()))
      TellWhereTheOldArchiveIs(aside, L"新しい書庫は作成しましたが、元の書庫を削除できませんでした。");
    return CallOutcome::Succeeded;
  }
  PutBack(aside);
  return CallOutcome::Failed;
}
