#include "jobs/DropListFile.h"

#include "form/FolderKey.h"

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
  return L"Local\\tebroku-rp.lst-" + FolderKey(folder);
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
