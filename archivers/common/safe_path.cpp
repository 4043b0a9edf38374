#include "archivers/common/safe_path.h"

#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "archivers/common/codepage.h"

namespace arc {

namespace {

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

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One component with the characters Windows refuses in a name made "_"; true when it changed.
bool ReplaceForbidden(std::string_view c, std::string* out) {
  bool changed = false;
  for (size_t i = 0; i < c.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(c[i]);
    if (ch < 0x20 || ch == 0x7F || std::string_view(":*?<>|\"").find(c[i]) != std::string_view::npos) {
      out->push_back('_');
      changed = true;
    } else if (ch == 0xC2 && i + 1 < c.size() && static_cast<unsigned char>(c[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(c[i + 1]) <= 0x9F) {
      out->push_back('_');  // a C1 control character, two bytes in UTF-8
      ++i;
      changed = true;
    } else {
      out->push_back(c[i]);
    }
  }
  return changed;
}

}  // namespace

NameFate MapEntryName(std::string_view name, std::filesystem::path* out, std::string* mapped_utf8) {
  if (name.empty()) return NameFate::kOutside;
  if (IsDestinationItself(name)) return NameFate::kItself;
  if (name.front() == '/' || name.front() == '\\') return NameFate::kOutside;  // a root, a share, "\\?\"
  // "C:", "C:\x": a drive. "C:x" would be relative to that drive's current folder, which an archive
  // cannot mean: its ":" is only a character, as in "a:b.txt".
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':' &&
      (name.size() == 2 || name[2] == '/' || name[2] == '\\'))
    return NameFate::kOutside;

  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  bool changed = false;
  // One trailing separator (a folder entry "dir/") says nothing; more, or "a//b", drop a component.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();

  std::string mapped;
  std::filesystem::path result;
  for (std::string_view raw : parts) {
    if (raw == "..") return NameFate::kOutside;
    if (raw == ".") continue;  // "here": says nothing
    if (raw.empty()) {
      changed = true;
      continue;
    }
    std::string c;
    c.reserve(raw.size() + 1);
    changed |= ReplaceForbidden(raw, &c);
    size_t keep = c.size();
    while (keep > 0 && (c[keep - 1] == '.' || c[keep - 1] == ' ')) --keep;
    if (keep != c.size()) {
      c.resize(keep);
      changed = true;
    }
    if (c.empty()) {
      c = "_";  // "...", ". .": nothing Windows would keep
    } else if (IsDeviceName(c)) {
      c.insert(c.begin(), '_');
      changed = true;
    }
    if (!mapped.empty()) mapped.push_back('/');
    mapped += c;
    result /= PathFromUtf8(c);
  }
  if (result.empty()) return NameFate::kOutside;  // "//" and the like: no name left
  if (out) *out = std::move(result);
  if (mapped_utf8) *mapped_utf8 = std::move(mapped);
  return changed ? NameFate::kChanged : NameFate::kKept;
}

std::string NameNote(NameFate fate, std::string_view stored, std::string_view mapped) {
  if (fate != NameFate::kChanged && fate != NameFate::kOutside) return {};
  std::string line = fate == NameFate::kChanged ? "renamed: " : "skipped: ";
  for (char ch : stored) line.push_back(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch);
  if (fate == NameFate::kChanged) line.append(" -> ").append(mapped);
  return line;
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
  // "." components say nothing ("./a.txt" is "a.txt"), as MapEntryName drops them.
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
