#include "archivers/dll/common/progress_figures.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace arc::dll {

namespace {
constexpr uint64_t kFirstMs = 1000;    // no estimate before this much of the job
constexpr uint64_t kWindowMs = 5000;   // the rate is taken over this long
constexpr uint64_t kSampleMs = 100;    // at most one sample this often
constexpr uint64_t kCoastMs = 2000;    // the time left falls on for this long without a new count
constexpr double kWeight = 0.2;        // of a new window rate in the shown one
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

namespace {

// "1,014" from "1014": a separator every three digits of the whole part.
std::wstring Grouped(std::wstring digits) {
  size_t end = digits.find(L'.');
  if (end == std::wstring::npos) end = digits.size();
  for (size_t i = end; i > 3; i -= 3) digits.insert(i - 3, 1, L',');
  return digits;
}

}  // namespace

std::wstring FormatBytesOf(uint64_t done, uint64_t total) {
  static const wchar_t* const kUnits[] = {L"B", L"KB", L"MB", L"GB", L"TB"};
  int u = 0;
  double unit = 1;
  if (total >= 1000) {
    u = 1;
    unit = 1024;
    while (u < 4 && static_cast<double>(total) / unit >= 1024) {
      unit *= 1024;
      ++u;
    }
  }
  const double t = static_cast<double>(total) / unit;
  const int decimals = u == 0 ? 0 : t < 9.995 ? 2 : t < 99.95 ? 1 : 0;
  const double scale = std::pow(10.0, decimals);
  const double d = std::floor(static_cast<double>(done) / unit * scale) / scale;
  wchar_t a[48], b[48];
  std::swprintf(a, 48, L"%.*f", decimals, d);
  std::swprintf(b, 48, L"%.*f", decimals, t);
  return Grouped(a) + L" " + kUnits[u] + L" / " + Grouped(b) + L" " + kUnits[u];
}

std::wstring FormatByteCount(uint64_t bytes) { return Grouped(std::to_wstring(bytes)) + L" バイト"; }

std::wstring FormatFileTime(uint64_t filetime) {
  if (filetime == 0) return L"";
  FILETIME ft{static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return L"";
  wchar_t buf[32];
  std::swprintf(buf, 32, L"%04u/%02u/%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
                local.wMinute, local.wSecond);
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
  now_ = ms;
  if (window_.empty()) window_.push_back({0, 0});
  // Only the moments the count moved are samples: engines count in bursts, and a refresh that
  // falls between two bursts says nothing about the rate.
  const bool fresh = done != window_.back().done && ms >= window_.back().ms + kSampleMs;
  if (fresh) {
    done_ = done;
    window_.push_back({ms, done});
    while (window_.size() > 2 && window_[1].ms + kWindowMs <= ms) window_.pop_front();
  }
  if (ms < kFirstMs || window_.size() < 2 || (known_ && !fresh)) return;
  const Sample &first = window_.front(), &last = window_.back();
  const double rate =
      static_cast<double>(last.done - first.done) * 1000.0 / static_cast<double>(last.ms - first.ms);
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
  // From the last count on, the clock runs on (for a short while: a job that has stopped moving
  // does not count itself down to nothing).
  const double since = static_cast<double>(std::min<uint64_t>(now_ - window_.back().ms, kCoastMs)) / 1000.0;
  const double left = static_cast<double>(total - done_) / rate_ - since;
  return static_cast<uint64_t>(std::ceil(std::max(left, 0.0)));
}

}  // namespace arc::dll
