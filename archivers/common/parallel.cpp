#include "archivers/common/parallel.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace arc {

unsigned DefaultThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

bool OrderedParallel(size_t count, unsigned threads, size_t window, const std::function<bool(size_t)>& produce,
                     const std::function<bool(size_t)>& consume) {
  if (count == 0) return true;
  if (window == 0) window = 1;
  if (threads > count) threads = static_cast<unsigned>(count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i)
      if (!produce(i) || !consume(i)) return false;
    return true;
  }

  std::mutex mu;
  std::condition_variable work_cv, done_cv;
  std::vector<char> done(count, 0);
  size_t next = 0;      // next item to hand to a worker
  size_t consumed = 0;  // next item to consume
  bool stop = false;
  std::exception_ptr error;

  auto worker = [&] {
    std::unique_lock<std::mutex> lock(mu);
    while (true) {
      work_cv.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
      if (stop || next >= count) return;
      const size_t i = next++;
      lock.unlock();
      bool ok = false;
      try {
        ok = produce(i);
      } catch (...) {
        lock.lock();
        if (!error) error = std::current_exception();
        stop = true;
        done_cv.notify_all();
        work_cv.notify_all();
        return;
      }
      lock.lock();
      if (!ok) {
        stop = true;
        work_cv.notify_all();
      }
      done[i] = 1;
      done_cv.notify_all();
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for: go on with those there are
    }
  }
  if (pool.empty()) {
    for (size_t i = 0; i < count; ++i)
      if (!produce(i) || !consume(i)) return false;
    return true;
  }

  bool ok = true;
  {
    std::unique_lock<std::mutex> lock(mu);
    while (consumed < count) {
      done_cv.wait(lock, [&] { return stop || done[consumed]; });
      if (stop) {
        ok = false;
        break;
      }
      lock.unlock();
      bool c = false;
      try {
        c = consume(consumed);
      } catch (...) {
        lock.lock();
        if (!error) error = std::current_exception();
        stop = true;
        work_cv.notify_all();
        ok = false;
        break;
      }
      lock.lock();
      if (!c) {
        stop = true;
        work_cv.notify_all();
        ok = false;
        break;
      }
      ++consumed;
      work_cv.notify_all();
    }
    if (consumed >= count) stop = true;
    work_cv.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  return ok;
}

}  // namespace arc
