#include "archivers/common/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "archivers/common/sync.h"

namespace arc {

namespace {

// Every item produced and consumed in turn on the calling thread (one thread, or none could start).
bool Serially(size_t count, const std::function<bool(size_t)>& produce, const std::function<bool(size_t)>& consume) {
  for (size_t i = 0; i < count; ++i)
    if (!produce(i) || !consume(i)) return false;
  return true;
}

// Up to `threads` threads running `body`; fewer when the system gives no more (the caller goes on
// with those there are).
std::vector<std::thread> StartPool(size_t threads, const std::function<void()>& body) {
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(body);
    } catch (const std::system_error&) {
      break;
    }
  }
  return pool;
}

}  // namespace

unsigned DefaultThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

bool OrderedParallel(size_t count, unsigned threads, size_t window, const std::function<bool(size_t)>& produce,
                     const std::function<bool(size_t)>& consume) {
  ParallelPlan plan;
  plan.threads = threads;
  plan.window = window;
  plan.batch = 1;
  return OrderedParallel(count, plan, produce, consume);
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
  // The caller's thread works too.
  std::vector<std::thread> pool = StartPool(threads > 1 ? threads - 1 : 0, run);
  run();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  return !stop.load();
}

bool OrderedParallel(size_t count, const ParallelPlan& plan, const std::function<bool(size_t)>& produce,
                     const std::function<bool(size_t)>& consume) {
  if (count == 0) return true;
  const size_t window = std::max<size_t>(plan.window, 1);
  size_t threads = std::min<size_t>(size_t{std::max(plan.threads, 1u)} + plan.waiting_threads, count);
  if (threads <= 1) {
    return Serially(count, produce, consume);
  }
  const bool weighed = plan.budget > 0 && plan.weight;
  // Hysteresis: a producer that found no room waits for this much of it, and the consumer, waiting
  // for its next item, for a run of this many done (or for the producers to have stopped).
  // (At most 64 items: the consumer's files show in the progress window.)
  const size_t refill = plan.batch ? std::min(plan.batch, window) : std::clamp<size_t>(window / 4, 1, 64);
  const uint64_t refill_bytes = plan.budget / 4;

  Mutex mu;
  CondVar work_cv, done_cv;
  std::vector<char> done(count, 0);
  size_t next = 0;       // next item to hand to a producer
  size_t consumed = 0;   // next item to consume
  size_t run_end = 0;    // first item from `consumed` on that is not done
  uint64_t ahead = 0;    // bytes of the items in [consumed, next)
  bool stop = false;
  size_t idle = 0;
  bool consumer_waiting = false;
  std::exception_ptr error;

  auto weight = [&](size_t i) { return weighed ? plan.weight(i) : 0; };
  // Whether item `next` may start, with `items` and `bytes` of room to spare.
  auto fits = [&](size_t items, uint64_t bytes) {
    if (next == consumed) return true;
    if (next + items >= consumed + window) return false;
    return !weighed || ahead + weight(next) + bytes <= plan.budget;
  };
  // The consumer also goes whenever the idle producers would not start (their wake condition is
  // not met): only it can make room then.
  auto consumer_may_go = [&] {
    if (stop) return true;
    if (run_end == consumed) return false;
    return run_end - consumed >= refill || run_end == count || next >= count || !fits(refill - 1, refill_bytes);
  };
  auto fail = [&] {
    stop = true;
    work_cv.notify_all();
    done_cv.notify_all();
  };

  auto worker = [&] {
    std::unique_lock<Mutex> lock(mu);
    while (true) {
      if (!(stop || next >= count || fits(0, 0))) {
        ++idle;
        work_cv.wait(lock, [&] { return stop || next >= count || fits(refill - 1, refill_bytes); });
        --idle;
      }
      if (stop || next >= count) return;
      const size_t i = next++;
      ahead += weight(i);
      lock.unlock();
      bool ok = false;
      try {
        ok = produce(i);
      } catch (...) {
        lock.lock();
        if (!error) error = std::current_exception();
        fail();
        return;
      }
      lock.lock();
      done[i] = 1;
      if (!ok) {
        fail();
        return;
      }
      if (i == run_end)
        while (run_end < count && done[run_end]) ++run_end;
      if (consumer_waiting && consumer_may_go()) {
        consumer_waiting = false;  // one wake-up is enough
        done_cv.notify_one();
      }
    }
  };

  std::vector<std::thread> pool = StartPool(threads, worker);
  if (pool.empty()) {
    return Serially(count, produce, consume);
  }

  bool ok = true;
  {
    std::unique_lock<Mutex> lock(mu);
    while (consumed < count) {
      while (!consumer_may_go()) {
        consumer_waiting = true;
        done_cv.wait(lock);
        consumer_waiting = false;
      }
      if (stop) {
        ok = false;
        break;
      }
      // Every item of the run that is done, without taking the lock between them.
      const size_t end = run_end;
      bool c = true;
      lock.unlock();
      const size_t first = consumed;
      size_t i = first;
      uint64_t freed = 0;
      try {
        for (; i < end && c; ++i) {
          c = consume(i);
          freed += weight(i);
        }
      } catch (...) {
        lock.lock();
        if (!error) error = std::current_exception();
        fail();
        ok = false;
        break;
      }
      lock.lock();
      consumed = c ? i : i - 1;
      ahead -= freed;
      if (run_end < consumed) run_end = consumed;
      if (!c) {
        fail();
        ok = false;
        break;
      }
      if (idle > 0 && fits(refill - 1, refill_bytes)) {
        if (end - first == 1 && !weighed)
          work_cv.notify_one();  // room for one item: one producer
        else
          work_cv.notify_all();
      }
    }
    if (consumed >= count) stop = true;
    work_cv.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  return ok;
}

}  // namespace arc
