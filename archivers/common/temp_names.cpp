#include "archivers/common/temp_names.h"

#include <atomic>
#include <cstdio>
#include <string>


#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace arc {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMark = ".tebroku-";
constexpr const char* kEnd = ".tmp";

uint32_t OwnPid() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<uint32_t>(getpid());
#endif
}

bool HexRun(const std::string& s, size_t from, size_t to, size_t max_digits, uint64_t* value) {
  if (to <= from || to - from > max_digits) return false;
  uint64_t v = 0;
  for (size_t i = from; i < to; ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

#ifdef _WIN32
// Windows takes names in either case as one.
bool SameName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}
#endif

}  // namespace

fs::path TempStemOf(const fs::path& target) {
  fs::path name = target.filename();
  if (name.native().size() > 160) name = "tebroku-archive";
  return name;
}

fs::path NewTempPathFor(const fs::path& target) {
  static std::atomic<uint64_t> counter{0};
  char tail[64];
  snprintf(tail, sizeof tail, "%s%lx-%llx%s", kMark, static_cast<unsigned long>(OwnPid()),
           static_cast<unsigned long long>(counter++), kEnd);
  fs::path p = target.parent_path() / TempStemOf(target);
  p += tail;
  return p;
}

bool ParseTempName(const fs::path& file_name, const fs::path& stem, uint32_t* pid) {
  const fs::path::string_type& full = file_name.native();
  const fs::path::string_type& head = stem.native();
  if (full.size() <= head.size()) return false;
#ifdef _WIN32
  if (!SameName(full.substr(0, head.size()), head)) return false;
  const fs::path rest_path(full.substr(head.size()));
  const std::string rest = rest_path.string();  // the rest is ASCII when it is ours
  for (wchar_t c : rest_path.native())
    if (c > 0x7f) return false;
#else
  if (full.compare(0, head.size(), head) != 0) return false;
  const std::string rest = full.substr(head.size());
#endif
  const std::string mark = kMark, end = kEnd;
  if (rest.size() < mark.size() + end.size() + 3 || rest.compare(0, mark.size(), mark) != 0 ||
      rest.compare(rest.size() - end.size(), end.size(), end) != 0)
    return false;
  const size_t dash = rest.find('-', mark.size());
  const size_t stop = rest.size() - end.size();
  if (dash == std::string::npos || dash >= stop) return false;
  uint64_t p = 0, n = 0;
  if (!HexRun(rest, mark.size(), dash, 8, &p) || !HexRun(rest, dash + 1, stop, 16, &n)) return false;
  *pid = static_cast<uint32_t>(p);
  return true;
}

}  // namespace arc
