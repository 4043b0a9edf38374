#include "jobs/DropListFile.h"

#include <cstdint>

namespace {

// Writes the file anew (creating it or emptying the one there). On failure nothing of it is left.
bool WriteFileAnew(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size();
  ok = CloseHandle(file) && ok;
  if (!ok) DeleteFileW(path.c_str());
  return ok;
}

// The mutex of the name, taken without waiting; null when another live instance holds it.
HANDLE TakeName(const std::wstring& mutexName) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (!mutex) return nullptr;
  const DWORD wait = WaitForSingleObject(mutex, 0);
  // An abandoned mutex belonged to an instance that ended during its drop: the name is free.
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return mutex;
  CloseHandle(mutex);
  return nullptr;
}

}  // namespace

std::wstring DropListMutexName(const std::wstring& folder) {
  // A folder's path can be longer than a mutex name may be: its FNV-1a hash stands for it, taken
  // over the upper-case form so that "C:\Tools" and "c:\tools" meet.
  std::wstring upper = folder;
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  while (!upper.empty() && upper.back() == L'\\') upper.pop_back();
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : upper) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t hex[17];
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 0xF];
  hex[16] = L'\0';
  return std::wstring(L"Local\\tebroku-rp.lst-") + hex;
}

DropListFile::~DropListFile() { Release(); }

void DropListFile::Release() {
  if (!path_.empty()) DeleteFileW(path_.c_str());
  path_.clear();
  if (owner_) {
    ReleaseMutex(owner_);
    CloseHandle(owner_);
    owner_ = nullptr;
  }
}

bool DropListFile::Write(const std::wstring& folder, const std::string& text) {
  Release();
  HANDLE owner = TakeName(DropListMutexName(folder));
  const std::wstring path =
      folder + (owner ? L"rp.lst" : L"rp-" + std::to_wstring(GetCurrentProcessId()) + L".lst");
  if (!WriteFileAnew(path, text)) {
    if (owner) {
      ReleaseMutex(owner);
      CloseHandle(owner);
    }
    return false;
  }
  path_ = path;
  owner_ = owner;
  return true;
}
