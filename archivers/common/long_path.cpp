#include "archivers/common/long_path.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace arc {

namespace {

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool SameDrive(wchar_t a, wchar_t b) { return (a | 0x20) == (b | 0x20); }

// "\\?\" or "\\.\" (either separator after the first two).
bool IsDevicePath(std::wstring_view p) {
  return p.size() >= 4 && IsSep(p[0]) && IsSep(p[1]) && (p[2] == L'?' || p[2] == L'.') && IsSep(p[3]);
}

bool IsUnc(std::wstring_view p) { return p.size() >= 2 && IsSep(p[0]) && IsSep(p[1]) && !IsDevicePath(p); }

bool IsDriveAbsolute(std::wstring_view p) { return p.size() >= 3 && IsLetter(p[0]) && p[1] == L':' && IsSep(p[2]); }

// A device path, or a full path too short to need the prefix: a full path never grows when it is
// resolved, so it needs no look at all.
bool AsItIs(std::wstring_view p) {
  return IsDevicePath(p) || ((IsUnc(p) || IsDriveAbsolute(p)) && p.size() < kLongPathFrom);
}

// The root of a full path: "C:" or "\\server\share" (with "\" separators), and where the rest starts.
std::wstring RootOf(std::wstring_view full, size_t* rest) {
  if (IsUnc(full)) {
    size_t i = 2;
    std::wstring root = L"\\\\";
    for (int part = 0; part < 2; ++part) {
      while (i < full.size() && IsSep(full[i])) ++i;
      size_t start = i;
      while (i < full.size() && !IsSep(full[i])) ++i;
      if (part) root += L'\\';
      root.append(full.substr(start, i - start));
    }
    *rest = i;
    return root;
  }
  *rest = full.size() >= 2 ? 2 : full.size();
  return std::wstring(full.substr(0, *rest));
}

// Adds the components of `s` to `parts`, resolving "." and "..".
void AddComponents(std::wstring_view s, std::vector<std::wstring_view>* parts) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSep(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !IsSep(s[i])) ++i;
    std::wstring_view c = s.substr(start, i - start);
    if (c.empty() || c == L".") continue;
    if (c == L"..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->push_back(c);
  }
}

}  // namespace

std::wstring WithoutLongPrefix(std::wstring_view path) {
  if (path.size() >= 8 && path.substr(0, 4) == L"\\\\?\\" && (path[4] | 0x20) == L'u' && (path[5] | 0x20) == L'n' &&
      (path[6] | 0x20) == L'c' && path[7] == L'\\')
    return L"\\\\" + std::wstring(path.substr(8));
  if (path.substr(0, 4) == L"\\\\?\\") return std::wstring(path.substr(4));
  return std::wstring(path);
}

std::wstring LongPathFor(std::wstring_view path, std::wstring_view cwd_in) {
  if (AsItIs(path)) return std::wstring(path);
  const bool absolute = IsUnc(path) || IsDriveAbsolute(path);

  const std::wstring cwd = WithoutLongPrefix(cwd_in);
  std::wstring root;
  std::vector<std::wstring_view> parts;
  size_t rest = 0;
  if (absolute) {
    root = RootOf(path, &rest);
  } else if (path.size() >= 2 && IsLetter(path[0]) && path[1] == L':') {
    // "D:x": relative to the current folder when that is on D:, else to the root of D:.
    rest = 2;
    if (IsDriveAbsolute(cwd) && SameDrive(cwd[0], path[0])) {
      size_t cwd_rest = 0;
      RootOf(cwd, &cwd_rest);
      AddComponents(std::wstring_view(cwd).substr(cwd_rest), &parts);
    }
    root = std::wstring(path.substr(0, 2));
  } else {
    size_t cwd_rest = 0;
    root = RootOf(cwd, &cwd_rest);
    if (path.empty() || !IsSep(path[0])) AddComponents(std::wstring_view(cwd).substr(cwd_rest), &parts);
  }
  AddComponents(path.substr(rest), &parts);
  if (!parts.empty()) {
    // Windows drops the trailing dots and blanks of the last name; "\\?\" would keep them.
    std::wstring_view& last = parts.back();
    while (!last.empty() && (last.back() == L'.' || last.back() == L' ')) last.remove_suffix(1);
    if (last.empty()) parts.pop_back();
  }

  std::wstring full = root;
  if (parts.empty()) full += L'\\';
  for (std::wstring_view c : parts) {
    full += L'\\';
    full.append(c);
  }
  if (full.size() < kLongPathFrom) return std::wstring(path);
  if (IsUnc(full)) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::filesystem::path AbsolutePath(const std::filesystem::path& path) {
#ifdef _WIN32
  if (IsDevicePath(path.native())) return path;
#endif
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs;
}

#ifdef _WIN32
std::wstring Win32Path(const std::filesystem::path& path) {
  const std::wstring& p = path.native();
  if (AsItIs(p)) return p;  // the common case: no look at the current folder
  std::wstring cwd(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (n >= cwd.size()) {
    cwd.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  cwd.resize(n < cwd.size() ? n : 0);
  return LongPathFor(p, cwd);
}
#endif

}  // namespace arc
