// How far a buffer that one thread fills from the front is final, for threads that use what is
// there meanwhile (files written from a block while the rest of it is decoded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "archivers/common/sync.h"

namespace arc {

class ReadyMark {
 public:
  // The first n bytes are final (n rises from call to call).
  void Advance(size_t n) {
    std::lock_guard<Mutex> lock(mu_);
    ready_ = n;
    if (waiting_ > 0) cv_.notify_all();  // a wake-up only for someone waiting: dear under Wine
  }
  // No more to come: all of it is final (ok), or what is not yet never will be.
  void End(bool ok) {
    std::lock_guard<Mutex> lock(mu_);
    ended_ = true;
    if (ok) ready_ = SIZE_MAX;
    if (waiting_ > 0) cv_.notify_all();
  }
  // Waits until the first n bytes are final: true, or false once they never will be.
  bool WaitFor(size_t n) {
    std::unique_lock<Mutex> lock(mu_);
    ++waiting_;
    cv_.wait(lock, [&] { return ready_ >= n || ended_; });
    --waiting_;
    return ready_ >= n;
  }

 private:
  Mutex mu_;
  CondVar cv_;
  size_t ready_ = 0;
  bool ended_ = false;
  int waiting_ = 0;
};

}  // namespace arc
