#include "archivers/common/parallel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "archivers/common/sync.h"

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

  Mutex mu;
  CondVar work_cv, done_cv;
  std::vector<char> done(count, 0);
  size_t next = 0;      // next item to hand to a worker
  size_t consumed = 0;  // next item to consume
  bool stop = false;
  std::exception_ptr error;

  // Wake-ups only where someone waits for them: under Wine every notify and wait is a round trip to
  // the server, and with many tiny items (small files) waking every worker per item cost more than
  // the items themselves.
  size_t idle = 0;                // workers waiting for room in the window
  bool consumer_waiting = false;  // the caller waits for item `consumed`
  auto worker = [&] {
    std::unique_lock<Mutex> lock(mu);
    while (true) {
      while (!(stop || next >= count || next < consumed + window)) {
        ++idle;
        work_cv.wait(lock);
        --idle;
      }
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
      done[i] = 1;
      if (!ok) {
        stop = true;
        work_cv.notify_all();
        done_cv.notify_all();
      } else if (consumer_waiting && i == consumed) {
        done_cv.notify_one();
      }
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
    std::unique_lock<Mutex> lock(mu);
    while (consumed < count) {
      while (!(stop || done[consumed])) {
        consumer_waiting = true;
        done_cv.wait(lock);
        consumer_waiting = false;
      }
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
      if (idle > 0) work_cv.notify_one();  // one more item fits in the window
    }
    if (consumed >= count) stop = true;
    work_cv.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  return ok;
}

bool ParallelFor(size_t count, unsigned threads, const std::function<bool(size_t)>& work) {
  if (count == 0) return true;
  if (threads > count) threads = static_cast<unsigned>(count);
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  Mutex mu;
  std::exception_ptr error;
  // Items are handed out by one counter: no lock and no wake-up per item.
  auto run = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        if (!work(i)) stop = true;
      } catch (...) {
        std::lock_guard<Mutex> lock(mu);
        if (!error) error = std::current_exception();
        stop = true;
      }
    }
  };
  std::vector<std::thread> pool;
  if (threads > 1) pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for: the caller's thread still works
    }
  }
  run();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  return !stop.load();
}

}  // namespace arc
