#include "archivers/dll/common/progress_figures.h"

#include <cmath>
#include <cstdio>

namespace arc::dll {

namespace {
constexpr uint64_t kFirstMs = 1000;    // no estimate before this much of the job
constexpr uint64_t kWindowMs = 3000;   // the rate is taken over this long
constexpr uint64_t kSampleMs = 100;    // at most one sample this often
constexpr double kWeight = 0.3;        // of a new window rate in the shown one
}  // namespace

std::wstring FormatBytes(uint64_t bytes) {
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB"};
  if (bytes < 1000) return std::to_wstring(bytes) + L" B";
  double v = static_cast<double>(bytes) / 1024;
  int u = 0;
  while (v >= 999.5 && u < 3) {
    v /= 1024;
    ++u;
  }
  wchar_t buf[32];
  std::swprintf(buf, 32, v < 9.995 ? L"%.2f %ls" : v < 99.95 ? L"%.1f %ls" : L"%.0f %ls", v, kUnits[u]);
  return buf;
}

std::wstring FormatDuration(uint64_t s) {
  wchar_t buf[32];
  if (s >= 3600)
    std::swprintf(buf, 32, L"%llu:%02u:%02u", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
  else
    std::swprintf(buf, 32, L"%u:%02u", static_cast<unsigned>(s / 60), static_cast<unsigned>(s % 60));
  return buf;
}

void RateEstimator::Update(uint64_t ms, uint64_t done) {
  done_ = done;
  if (window_.empty()) window_.push_back({0, 0});
  if (ms < window_.back().ms + kSampleMs) return;
  window_.push_back({ms, done});
  while (window_.size() > 2 && window_[1].ms + kWindowMs <= ms) window_.pop_front();
  if (ms < kFirstMs) return;
  const Sample& first = window_.front();
  const double rate = static_cast<double>(done - first.done) * 1000.0 / static_cast<double>(ms - first.ms);
  rate_ = known_ ? rate_ + kWeight * (rate - rate_) : rate;
  known_ = true;
}

std::optional<double> RateEstimator::Rate() const {
  if (!known_) return std::nullopt;
  return rate_;
}

std::optional<uint64_t> RateEstimator::SecondsLeft(uint64_t total) const {
  if (!known_ || rate_ <= 0) return std::nullopt;
  if (done_ >= total) return 0;
  return static_cast<uint64_t>(std::ceil(static_cast<double>(total - done_) / rate_));
}

}  // namespace arc::dll
