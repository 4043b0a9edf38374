// What file_io.cpp and the system's half (file_io_win.cpp or file_io_posix.cpp) share: not for
// callers, who include file_io.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arc {

constexpr uint64_t kTicksPerSecond = 10000000ULL;  // FILETIME units
constexpr size_t kStdioBuffer = 1 << 16;           // each File's stream buffer

// A moment in local time, as DOS dates and times hold it.
struct LocalTime {
  int year, month, day, hour, minute, second;
};
// False for 0 (unknown) or a time the system cannot convert.
bool ToLocalTime(uint64_t filetime, LocalTime* out);
// 0 for a time the system cannot convert.
uint64_t FromLocalTime(const LocalTime& local);

}  // namespace arc
