/*
 * Builds a temporary path in the target's own folder from the target's name, the process id and a
 * counter shared by every call in the process.
 */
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

}  // namespace

fs::path TempStemOf(const fs::path& target) {
  fs::path name = target.filename();
  // native() counts wide characters on Windows, bytes elsewhere; 160 plus a tail of at most 63
  // stays below 255.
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

}  // namespace arc
