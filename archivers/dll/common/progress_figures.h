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
// "0:07", "12:34", "1:02:03".
std::wstring FormatDuration(uint64_t seconds);

// The rate over the last few seconds (so that bursts of work even out), smoothed once more so that
// the time left falls steadily.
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
  uint64_t done_ = 0;
  double rate_ = 0;
  bool known_ = false;
};

}  // namespace arc::dll
