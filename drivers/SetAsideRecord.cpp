#include "drivers/SetAsideRecord.h"

#include <cwchar>

#include "form/Ui.h"

namespace {

// The record's text, UTF-16: the archive, the copy, the archive's attributes, the volume serial and
// the file index (hex), one a line; "restored" follows when a crash has put the copy back.
constexpr wchar_t kRestored[] = L"restored\n";

std::wstring Hex(uint64_t v) {
  wchar_t b[24];
  swprintf(b, 24, L"%llx", static_cast<unsigned long long>(v));
  return b;
}

// A full path as the file functions take it whatever its length.
std::wstring Long(const std::wstring& full) {
  if (full.size() < 248 || full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

struct Identity {
  bool valid = false;
  DWORD volume = 0;
  uint64_t index = 0;
  DWORD attributes = 0;
};

// The file itself at `path`, a link not followed.
Identity IdentityOf(const std::wstring& path) {
  Identity id;
  HANDLE h = CreateFileW(Long(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION bhfi;
  if (GetFileInformationByHandle(h, &bhfi)) {
    id.valid = true;
    id.volume = bhfi.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(bhfi.nFileIndexHigh) << 32) | bhfi.nFileIndexLow;
    id.attributes = bhfi.dwFileAttributes;
  }
  CloseHandle(h);
  return id;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteText(HANDLE h, const std::wstring& s) {
  DWORD done = 0;
  const DWORD bytes = static_cast<DWORD>(s.size() * sizeof(wchar_t));
  return WriteFile(h, s.data(), bytes, &done, nullptr) && done == bytes;
}

std::wstring ReadText(HANDLE h) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size) || size.QuadPart <= 0 || size.QuadPart > (1 << 20)) return L"";
  std::wstring text(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
  DWORD got = 0;
  if (!ReadFile(h, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &got, nullptr)) got = 0;
  text.resize(got / sizeof(wchar_t));
  return text;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> out;
  size_t at = 0;
  for (size_t end; (end = text.find(L'\n', at)) != std::wstring::npos; at = end + 1) out.push_back(text.substr(at, end - at));
  return out;
}

bool DeleteThrough(HANDLE h) {
  FILE_DISPOSITION_INFO gone{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != 0;
}

// Settles one ended job's record; adds what the user is to hear to `told`.
void RestoreOne(const std::wstring& record, std::wstring& told) {
  // Exclusive: the job that wrote it holds it while it runs, and a second start asks for it too.
  HANDLE h = CreateFileW(Long(record).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::vector<std::wstring> lines = Lines(ReadText(h));
  if (lines.size() < 5) {  // cut short before the move: nothing was moved
    DeleteThrough(h);
    CloseHandle(h);
    return;
  }
  const std::wstring& archive = lines[0];
  const std::wstring& copy = lines[1];
  const DWORD attributes = static_cast<DWORD>(wcstoul(lines[2].c_str(), nullptr, 16));
  const DWORD volume = static_cast<DWORD>(wcstoul(lines[3].c_str(), nullptr, 16));
  const uint64_t index = wcstoull(lines[4].c_str(), nullptr, 16);
  const bool restored = lines.size() > 5 && lines[5] + L"\n" == kRestored;
  const Identity id = IdentityOf(copy);
  const bool ours = id.valid && id.volume == volume && id.index == index &&
                    !(id.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  bool settled = true;
  if (restored && !ours) {
    told += L"前回の圧縮が異常終了したため、元の書庫を元に戻しました。\r\n" + archive + L"\r\n";
  } else if (ours && !Exists(archive)) {
    if (MoveFileExW(Long(copy).c_str(), Long(archive).c_str(), 0)) {
      SetFileAttributesW(Long(archive).c_str(), attributes);
      told += L"前回の圧縮が途中で終了したため、元の書庫を元に戻しました。\r\n" + archive + L"\r\n";
    } else {
      settled = false;  // tried again at the next start
    }
  } else if (ours) {
    // A new archive has its name: both stay, and the user decides.
    SetFileAttributesW(Long(copy).c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN);
    told += L"前回の圧縮が途中で終了しました。元の書庫は次の場所にあります。\r\n" + copy + L"\r\n";
  }
  if (settled) DeleteThrough(h);
  CloseHandle(h);
}

}  // namespace

std::wstring SetAsideRecordFolder() {
  wchar_t buf[MAX_PATH + 1];
  // A folder of its own for the program (the end-to-end scenarios, which share one Wine prefix).
  DWORD n = GetEnvironmentVariableW(L"TEBROKU_RECORD_FOLDER", buf, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) return std::wstring(buf, n);
  n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return L"";
  std::wstring dir(buf, n);
  while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  return dir + L"\\tebroku\\set-aside";
}

bool SetAsideRecord::Open(const std::wstring& archive, const std::wstring& copy, DWORD attributes) {
  Settle();
  const std::wstring dir = SetAsideRecordFolder();
  if (dir.empty()) return false;
  const std::wstring parent = dir.substr(0, dir.rfind(L'\\'));
  CreateDirectoryW(parent.c_str(), nullptr);
  CreateDirectoryW(dir.c_str(), nullptr);
  const Identity id = IdentityOf(archive);
  if (!id.valid) return false;
  static LONG counter = 0;
  const std::wstring name = dir + L"\\" + Hex(GetCurrentProcessId()) + L"-" + Hex(GetTickCount64()) + L"-" +
                            Hex(static_cast<uint64_t>(InterlockedIncrement(&counter))) + L".txt";
  // Shared for nothing: while it is open the job runs; a crash or a kill closes it.
  h_ = CreateFileW(Long(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h_ == INVALID_HANDLE_VALUE) return false;
  const std::wstring text = archive + L"\n" + copy + L"\n" + Hex(attributes) + L"\n" + Hex(id.volume) + L"\n" +
                            Hex(id.index) + L"\n";
  if (!WriteText(h_, text) || !FlushFileBuffers(h_)) {
    Settle();
    return false;
  }
  return true;
}

void SetAsideRecord::NoteRestored() {
  if (h_ == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(h_, kRestored, sizeof kRestored - sizeof(wchar_t), &done, nullptr);
  FlushFileBuffers(h_);
}

void SetAsideRecord::Settle() {
  if (h_ == INVALID_HANDLE_VALUE) return;
  DeleteThrough(h_);
  CloseHandle(h_);
  h_ = INVALID_HANDLE_VALUE;
}

std::wstring RestoreOrphanedCopies() {
  std::wstring told;
  const std::wstring dir = SetAsideRecordFolder();
  if (dir.empty()) return told;
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(Long(dir + L"\\*.txt").c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) return told;
  std::vector<std::wstring> records;
  do {
    if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      records.push_back(dir + L"\\" + fd.cFileName);
  } while (FindNextFileW(f, &fd));
  FindClose(f);
  for (const std::wstring& r : records) RestoreOne(r, told);
  while (!told.empty() && (told.back() == L'\n' || told.back() == L'\r')) told.pop_back();
  return told;
}

void RestoreOrphanedCopiesAndTell() {
  const std::wstring told = RestoreOrphanedCopies();
  if (!told.empty()) CurrentUi().MsgBox(told, L"てぶろ～く", MB_OK | MB_ICONINFORMATION);
}
