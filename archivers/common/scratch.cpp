/*
 * Hands out byte buffers and, on Windows, keeps released ones in a process-wide pool under one
 * lock. Reset first releases the held buffer, then takes a kept one of exactly the wanted size or
 * allocates. Release gives the buffer to the pool while the total stays within the cap, and
 * otherwise deletes it.
 */
#include "archivers/common/scratch.h"

#include <mutex>
#include <new>
#include <vector>

#include "archivers/common/sync.h"

namespace arc {

#ifdef _WIN32
namespace {

// Enough for every thread's buffers of a job (a ZIP entry holds three of 256 KiB); what is above
// the cap is freed.
constexpr size_t kKeptBytes = size_t{16} << 20;

struct Pool {
  Mutex mu;
  std::vector<std::pair<size_t, uint8_t*>> free;
  size_t kept = 0;
  ~Pool() {
    for (auto& [size, p] : free) delete[] p;
  }
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void Scratch::Reset(size_t size) {
  Release();
  if (size == 0) return;
  Pool& pool = ThePool();
  {
    std::lock_guard<Mutex> lock(pool.mu);
    for (size_t i = pool.free.size(); i-- > 0;) {
      if (pool.free[i].first != size) continue;
      p_ = pool.free[i].second;
      pool.free[i] = pool.free.back();
      pool.free.pop_back();
      pool.kept -= size;
      size_ = size;
      return;
    }
  }
  p_ = new uint8_t[size];
  size_ = size;
}

void Scratch::Release() {
  if (!p_) return;
  Pool& pool = ThePool();
  {
    std::lock_guard<Mutex> lock(pool.mu);
    if (pool.kept + size_ <= kKeptBytes) {
      try {
        pool.free.emplace_back(size_, p_);
        pool.kept += size_;
        p_ = nullptr;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  // p_ is null when the pool took the buffer, so this does nothing; above the cap, or when the
  // list cannot grow, the buffer is freed here.
  delete[] p_;
  p_ = nullptr;
  size_ = 0;
}
#else
void Scratch::Reset(size_t size) {
  Release();
  if (size == 0) return;
  p_ = new uint8_t[size];
  size_ = size;
}

void Scratch::Release() {
  delete[] p_;
  p_ = nullptr;
  size_ = 0;
}
#endif

}  // namespace arc
