// A lock and a wake-up for the engines' threads that stay in the process. Under Wine every wait and
// wake of the C++ library's mutex and condition variable (winpthreads events and semaphores) is a
// round trip to the server, a few hundred microseconds on a loaded machine; the system's slim
// reader/writer lock and condition variable wait on the address itself (a futex), without the
// server. Elsewhere they are the standard ones. Both work with std::lock_guard and std::unique_lock.
#pragma once

#include <condition_variable>
#include <mutex>

namespace arc {

#ifdef _WIN32
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  bool try_lock();
  void unlock();

 private:
  friend class CondVar;
  void* srw_ = nullptr;  // an SRWLOCK, whose initial state is all zero
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  void wait(std::unique_lock<Mutex>& lock);
  template <class Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  void notify_one();
  void notify_all();

 private:
  void* cv_ = nullptr;  // a CONDITION_VARIABLE, all zero at first
};
#else
using Mutex = std::mutex;
using CondVar = std::condition_variable;
#endif

}  // namespace arc
