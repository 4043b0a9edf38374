#include "archivers/common/safe_path.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "archivers/common/codepage.h"

namespace arc {

namespace {

bool Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The names Windows maps to devices in every folder, whatever follows after a dot: CON, PRN, AUX,
// NUL, COM0-9, LPT0-9 (also with the superscript digits ¹ ² ³), CONIN$, CONOUT$ and CLOCK$.
bool IsDeviceName(std::string_view component) {
  // The device check looks at the part before the first dot, with trailing blanks and dots ignored.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  std::string up;
  for (char c : base) up.push_back(Upper(c));
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* d : kFixed)
    if (up == d) return true;
  if (up.size() >= 4 && (up.compare(0, 3, "COM") == 0 || up.compare(0, 3, "LPT") == 0)) {
    std::string_view tail = std::string_view(up).substr(3);
    if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
    // U+00B9, U+00B2, U+00B3 in UTF-8.
    if (tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3") return true;
  }
  return false;
}

// Control characters: C0, DEL and the C1 range (U+0080..U+009F, UTF-8 C2 80..C2 9F).
bool HasControl(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      const unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

bool MakeSafeRelativePath(std::string_view name, std::filesystem::path* out, std::string* why) {
  if (name.empty()) return Fail(why, "empty name");
  if (HasControl(name)) return Fail(why, "control character or NUL in the name");
  if (name.front() == '/' || name.front() == '\\') return Fail(why, "absolute path");
  if (name.find(':') != std::string_view::npos) return Fail(why, "drive letter or alternate data stream (':')");

  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  // One trailing separator (a folder entry "dir/") is allowed.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();

  std::filesystem::path result;
  for (std::string_view c : parts) {
    if (c.empty()) return Fail(why, "empty path component");
    if (c == ".") continue;  // "here": says nothing
    if (c == "..") return Fail(why, "'..' component");
    bool only_dots_blanks = true;
    for (char ch : c)
      if (ch != '.' && ch != ' ') only_dots_blanks = false;
    if (only_dots_blanks) return Fail(why, "component made only of dots and blanks");
    if (IsDeviceName(c)) return Fail(why, "device name");
    result /= PathFromUtf8(c);
  }
  if (result.empty()) return Fail(why, "the destination folder itself");
  if (out) *out = std::move(result);
  return true;
}

bool IsDestinationItself(std::string_view name) {
  bool dot = false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/' || name[i] == '\\') {
      if (i == 0) return false;  // a root
      continue;
    }
    if (name[i] != '.') return false;
    if (i + 1 < name.size() && name[i + 1] == '.') return false;  // ".." is not "here"
    dot = true;
  }
  return dot;
}

std::string WindowsNameKey(std::string_view utf8_path) {
  std::string key;
  key.reserve(utf8_path.size());
  size_t start = 0;
  for (size_t i = 0; i <= utf8_path.size(); ++i) {
    if (i < utf8_path.size() && utf8_path[i] != '/' && utf8_path[i] != '\\') continue;
    std::string_view c = utf8_path.substr(start, i - start);
    // "." and ".." keep their meaning; any other name loses what Windows drops when it opens it.
    if (c != "." && c != "..")
      while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
    key.append(c);
    if (i < utf8_path.size()) key.push_back('/');
    start = i + 1;
  }
#ifdef _WIN32
  std::wstring w = PathFromUtf8(key).native();
  if (!w.empty()) CharUpperBuffW(w.data(), static_cast<DWORD>(w.size()));
  return PathToUtf8(std::filesystem::path(w));
#else
  for (char& ch : key) ch = Upper(ch);
  return key;
#endif
}

std::string SameNameKey(std::string_view utf8_name) {
  // "." components say nothing ("./a.txt" is "a.txt"), as MakeSafeRelativePath drops them.
  std::string plain;
  plain.reserve(utf8_name.size());
  size_t start = 0;
  for (size_t i = 0; i <= utf8_name.size(); ++i) {
    if (i < utf8_name.size() && utf8_name[i] != '/' && utf8_name[i] != '\\') continue;
    std::string_view c = utf8_name.substr(start, i - start);
    const bool last = i == utf8_name.size();
    if (c != "." || (plain.empty() && last)) {
      plain.append(c);
      if (!last) plain.push_back('/');
    }
    start = i + 1;
  }
#ifdef _WIN32
  return WindowsNameKey(plain);
#else
  return plain;
#endif
}

std::string SameFileKey(const std::filesystem::path& p) {
#ifdef _WIN32
  return WindowsNameKey(PathToUtf8(p.lexically_normal()));
#else
  return PathToUtf8(p.lexically_normal());
#endif
}

}  // namespace arc
