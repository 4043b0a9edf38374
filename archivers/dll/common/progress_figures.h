// The figures the progress window shows: sizes, durations, and a speed and time left that follow
// the job without jumping at every refresh.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace arc::dll {

// "0 B", "999 B", "1.50 KB", "12.5 MB", "512 MB", "1.00 GB" (units of 1024).
std::wstring FormatBytes(uint64_t bytes);
// Bytes done of a total, both in the unit of the total so that they compare at a glance:
// "396 MB / 1,014 MB", "0.39 GB / 1.00 GB", "12 B / 999 B". The done figure is rounded down, so
// that it never reads as the total before the work is done.
std::wstring FormatBytesOf(uint64_t done, uint64_t total);
// An exact size for the overwrite question: "1,234,567 バイト".
std::wstring FormatByteCount(uint64_t bytes);
// A file time (FILETIME units, UTC) in local time: "2026/12/24 21:15:42"; "" for 0.
std::wstring FormatFileTime(uint64_t filetime);
// "0:07", "12:34", "1:02:03".
std::wstring FormatDuration(uint64_t seconds);

// The rate over the last few seconds, from bytes (so that bursts of work even out and files of any
// size weigh by their bytes), taken between the moments the count moved and smoothed once more, so
// that the time left of a steady job falls with the clock.
class RateEstimator {
 public:
  // Called at each refresh with the time since the job began and the bytes done by then.
  void Update(uint64_t ms, uint64_t done);
  // Bytes a second; nullopt during the first second (too little to go on).
  std::optional<double> Rate() const;
  // Seconds left for `total` bytes; nullopt while the rate is not known.
  std::optional<uint64_t> SecondsLeft(uint64_t total) const;

 private:
  struct Sample {
    uint64_t ms, done;
  };
  std::deque<Sample> window_;
  uint64_t done_ = 0, now_ = 0;
  double rate_ = 0;
  bool known_ = false;
};

}  // namespace arc::dll
