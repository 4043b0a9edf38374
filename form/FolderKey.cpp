#include "form/FolderKey.h"

#include <windows.h>

#include <cstdint>

std::wstring FolderKey(const std::wstring& folder) {
  // A path can be longer than a kernel object's name may be: its FNV-1a hash stands for it.
  std::wstring upper = folder;
  while (!upper.empty() && upper.back() == L'\\') upper.pop_back();
  if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : upper) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  std::wstring hex(16, L'0');
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 0xF];
  return hex;
}
