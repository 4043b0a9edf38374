#include "drivers/ReplacedArchive.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "form/Ui.h"
#include "form/Ansi.h"
#include "drivers/SetAsideRecord.h"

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

// The message of an archive that no place of its volume outside the sources can take.
void TellNoPlace(const std::wstring& archivePath) {
  CurrentUi().MsgBox(archivePath + L"を一時的に移せませんでした。" + L"\r\n" +
                         L"圧縮する対象の外に、元の書庫を移せる場所が同じドライブにありません。圧縮を中止しました。",
                     L"Failed", MB_OK | MB_ICONERROR);
}

// A full path as the file functions take it whatever its length: near MAX_PATH, in its "\\?\"
// form (the set-aside name is longer than the archive's, so an archive path of 257 characters
// already needs it).
std::wstring Win32Form(const std::wstring& full) {
  if (full.size() < 248 || full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// ---- where the copy may go: decided by file identity, not by names ----

struct Id {
  bool valid = false;
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const Id& o) const { return valid && o.valid && volume == o.volume && index == o.index; }
};

// The file or folder a path names, links and junctions followed (as the archiver follows them).
Id IdOf(const std::wstring& path, std::wstring* finalPath = nullptr) {
  Id id;
  std::wstring p = path;
  if (p.size() == 2 && p[1] == L':') p += L'\\';  // the drive itself
  if (p.size() > 3 && p.back() != L'\\' && RootLength(p) == p.size()) p += L'\\';  // a share itself
  HANDLE h = CreateFileW(Win32Form(p).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (GetFileInformationByHandle(h, &bhfi)) {
    id.valid = true;
    id.volume = bhfi.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(bhfi.nFileIndexHigh) << 32) | bhfi.nFileIndexLow;
  }
  if (finalPath) {
    // The folder's real place (a subst drive, a junction, a mapped drive or a short name resolved).
    std::wstring f(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, f.data(), 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    f.resize(n > 0 && n < 32768 ? n : 0);
    if (f.rfind(L"\\\\?\\UNC\\", 0) == 0) f = L"\\\\" + f.substr(8);
    else if (f.rfind(L"\\\\?\\", 0) == 0) f = f.substr(4);
    *finalPath = FullPath(f);
  }
  CloseHandle(h);
  return id;
}

// The folders from `folder` up to its drive, as spelled and at its real place: each with its identity.
std::vector<std::pair<std::wstring, Id>> Ancestors(const std::wstring& folder) {
  std::vector<std::pair<std::wstring, Id>> out;
  std::wstring real;
  IdOf(folder, &real);
  for (const std::wstring& start : {folder, real})
    for (std::wstring f = start; !f.empty(); f = ParentOf(f)) out.push_back({f, IdOf(f)});
  return out;
}

// Whether `folder` is one of the sources or lies inside one.
bool InsideASource(const std::wstring& folder, const std::vector<Id>& sources) {
  for (const auto& [path, id] : Ancestors(folder))
    for (const Id& s : sources)
      if (id == s) return true;
  return false;
}

// Moves the archive to the first free set-aside name in `folder`. kMoved, kNext (this folder
// cannot take it: read-only, another volume, gone), kInUse (the archive cannot be moved at all).
enum class Moved { kMoved, kNext, kInUse };
Moved MoveAsideTo(const std::wstring& archive, const std::wstring& folder, DWORD attributes, SetAsideRecord& record,
                  std::wstring* aside) {
  for (int n = 1; n < 100; ++n) {
    const std::wstring name = SetAsideName(folder, archive, n);
    if (GetFileAttributesW(Win32Form(name).c_str()) != INVALID_FILE_ATTRIBUTES) continue;  // an earlier job's
    // Recorded before it moves, so that a kill at any moment leaves a copy the next start finds (a
    // folder of records that cannot be written costs only that: the crash handlers still put it back).
    record.Open(archive, name, attributes);
    // No copy across volumes: the move has to stay a rename.
    if (MoveFileExW(Win32Form(archive).c_str(), Win32Form(name).c_str(), 0)) {
      SetFileAttributesW(Win32Form(name).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
      *aside = name;
      return Moved::kMoved;
    }
    const DWORD error = GetLastError();
    record.Settle();
    // Another copy has this name: never touch it, take the next one.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return Moved::kInUse;
    return Moved::kNext;
  }
  return Moved::kNext;
}

struct Aside {
  std::wstring archive;  // full path
  std::wstring copy;     // full path of the set-aside copy
  DWORD attributes;      // the archive's own attributes
  std::wstring archiveLong, copyLong;  // their Win32 forms, made before any crash can need them
  SetAsideRecord record;
};

// The copy that stays, shown again and named to the user, who has to take care of it.
void TellWhereTheOldArchiveIs(const Aside& a, const std::wstring& lead) {
  SetFileAttributesW(a.copyLong.c_str(), a.attributes & ~FILE_ATTRIBUTE_HIDDEN);
  CurrentUi().MsgBox(lead + L"\r\n" + L"元の書庫は次の場所にあります。" + L"\r\n" + a.copy, L"Failed",
                     MB_OK | MB_ICONERROR);
}

// Puts the copy back under the archive's name, over whatever the archiver left there. No box, no
// allocation: a crash may be running it.
bool PutBackQuietly(const Aside& a) {
  if (!MoveFileExW(a.copyLong.c_str(), a.archiveLong.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
  SetFileAttributesW(a.archiveLong.c_str(), a.attributes);
  return true;
}

void PutBack(Aside& a) {
  if (PutBackQuietly(a)) {
    a.record.Settle();
    return;
  }
  TellWhereTheOldArchiveIs(a, a.archive + L"を元に戻せませんでした。");
  a.record.Settle();
}

// ---- crashes inside the archiver ----

// The copy of the call running now: taken by the first crash path that gets to it.
std::atomic<Aside*> g_running{nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
PVOID g_vectored = nullptr;

// Puts the copy back from inside a crash, once; what the user is to hear waits for the next start
// (the record says the copy is back; a copy that could not go back stays recorded).
void PutBackFromCrash() {
  Aside* a = g_running.exchange(nullptr);
  if (!a) return;
  if (PutBackQuietly(*a)) a->record.NoteRestored();
}

DWORD WINAPI PutBackThread(LPVOID) {
  PutBackFromCrash();
  return 0;
}

// An exception nobody handles inside the archiver ends the process: the old archive goes back
// first. The filter before ours decides what then happens to the process.
LONG WINAPI PutBackOnCrash(EXCEPTION_POINTERS* info) {
  PutBackFromCrash();
  return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// Seen before any handler of the archiver's own. Exceptions no handler recovers from put the copy
// back now, a stack overflow from a thread of its own (little stack is left); for any other
// failure ours is made the filter again, in case the archiver installed its own (ours calls it).
LONG WINAPI FirstLook(EXCEPTION_POINTERS* info) {
  if (!g_running.load()) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  switch (code) {
    case EXCEPTION_STACK_OVERFLOW:
    case STATUS_STACK_BUFFER_OVERRUN:  // __fastfail, where the system lets it be seen
    case 0xC0000374:                   // heap corruption
    case 0xC0000602: {                 // fail fast
      HANDLE t = CreateThread(nullptr, 64 * 1024, PutBackThread, nullptr, 0, nullptr);
      if (t) {
        WaitForSingleObject(t, 10000);
        CloseHandle(t);
      } else {
        PutBackFromCrash();
      }
      break;
    }
    default:
      if ((code & 0xF0000000u) == 0xC0000000u) {
        const LPTOP_LEVEL_EXCEPTION_FILTER was = SetUnhandledExceptionFilter(PutBackOnCrash);
        if (was != PutBackOnCrash) g_previousFilter = was;
      }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// abort() (and std::terminate, which ends in it) ends the process without an exception.
void OnAbort(int) { PutBackFromCrash(); }
void OnTerminate() {
  PutBackFromCrash();
  std::abort();
}

int32_t CallGuarded(Aside& a, const std::function<int32_t()>& call) {
  if (!g_vectored) g_vectored = AddVectoredExceptionHandler(1, FirstLook);
  g_running = &a;
  g_previousFilter = SetUnhandledExceptionFilter(PutBackOnCrash);
  void (*previousAbort)(int) = std::signal(SIGABRT, OnAbort);
  const std::terminate_handler previousTerminate = std::set_terminate(OnTerminate);
  const int32_t result = call();
  std::set_terminate(previousTerminate);
  std::signal(SIGABRT, previousAbort == SIG_ERR ? SIG_DFL : previousAbort);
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

std::vector<std::wstring> SetAsidePlaces(const std::wstring& archivePath, const std::vector<std::wstring>& sources) {
  std::vector<Id> ids;
  for (const std::wstring& s : sources) {
    const Id id = IdOf(FullPath(s));
    if (id.valid) ids.push_back(id);
  }
  const std::wstring folder = ParentOf(FullPath(archivePath));
  const Id volume = IdOf(folder);
  std::vector<std::wstring> places;
  std::vector<Id> taken;
  const auto consider = [&](const std::wstring& f) {
    const Id id = IdOf(f);
    if (!id.valid || id.volume != volume.volume) return;
    for (const Id& t : taken)
      if (t == id) return;
    if (InsideASource(f, ids)) return;
    taken.push_back(id);
    places.push_back(f);
  };
  // The archive's folder first, then the nearest folders above it, then the user's temporary folder.
  for (const auto& [path, id] : Ancestors(folder)) consider(path);
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) consider(FullPath(std::wstring(temp, n)));
  return places;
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
  Aside aside{FullPath(archivePath), L"", INVALID_FILE_ATTRIBUTES, L"", L"", {}};
  if (replace) {
    aside.attributes = GetFileAttributesW(Win32Form(aside.archive).c_str());
    // Gone since the question: there is nothing to keep.
    if (aside.attributes != INVALID_FILE_ATTRIBUTES) {
      // A read-only archive stays where it is: its moved copy could not be removed after the new
      // one is written.
      if (aside.attributes & FILE_ATTRIBUTE_READONLY) {
        TellCannotRemove(archivePath);
        return CallOutcome::NotRun;
      }
      const std::vector<std::wstring> places = SetAsidePlaces(aside.archive, sources);
      Moved moved = Moved::kNext;
      for (const std::wstring& place : places) {
        moved = MoveAsideTo(aside.archive, place, aside.attributes, aside.record, &aside.copy);
        if (moved != Moved::kNext) break;
      }
      if (moved == Moved::kInUse) {
        TellCannotRemove(archivePath);
        return CallOutcome::NotRun;
      }
      if (moved != Moved::kMoved) {
        // Nothing has changed: no place outside the sources (a whole drive is compressed), or none
        // that could take the copy.
        TellNoPlace(archivePath);
        return CallOutcome::NotRun;
      }
      aside.archiveLong = Win32Form(aside.archive);
      aside.copyLong = Win32Form(aside.copy);
    }
  }
  if (aside.copy.empty()) {
    result = call();
    return result == 0 ? CallOutcome::Succeeded : CallOutcome::Failed;
  }
  result = CallGuarded(aside, call);
  // A success that left no archive would otherwise cost the user the old one.
  if (result == 0 && IsFile(aside.archive)) {
    SetFileAttributesW(aside.copyLong.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(aside.copyLong.c_str()))
      TellWhereTheOldArchiveIs(aside, L"新しい書庫は作成しましたが、元の書庫を削除できませんでした。");
    aside.record.Settle();
    return CallOutcome::Succeeded;
  }
  PutBack(aside);
  return CallOutcome::Failed;
}
