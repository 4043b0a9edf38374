#include "archivers/common/parallel.h"
#include "archivers/common/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A small pipeline: produce squares into slots, consume them into a running text.
std::string RunSquares(size_t count, unsigned threads, size_t window) {
  std::vector<uint64_t> slot(count);
  std::string out;
  std::atomic<size_t> ahead_max{0};
  std::atomic<size_t> consumed{0};
  bool ok = arc::OrderedParallel(
      count, threads, window,
      [&](size_t i) {
        size_t ahead = i - consumed.load();
        size_t m = ahead_max.load();
        while (ahead > m && !ahead_max.compare_exchange_weak(m, ahead)) {}
        if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        slot[i] = static_cast<uint64_t>(i) * i;
        return true;
      },
      [&](size_t i) {
        out += std::to_string(slot[i]) + ",";
        consumed = i + 1;
        return true;
      });
  EXPECT_TRUE(ok);
  EXPECT_LT(ahead_max.load(), window + 1) << "look-ahead exceeded the window";
  return out;
}

TEST(OrderedParallel, SameResultForAnyThreadCount) {
  const std::string one = RunSquares(200, 1, 4);
  EXPECT_EQ(RunSquares(200, 2, 4), one);
  EXPECT_EQ(RunSquares(200, 8, 16), one);
  EXPECT_EQ(RunSquares(200, 16, 3), one);
  EXPECT_EQ(RunSquares(3, 16, 64), RunSquares(3, 1, 1));
  EXPECT_EQ(RunSquares(0, 4, 4), "");
  EXPECT_GE(arc::DefaultThreads(), 1u);
}

TEST(OrderedParallel, StopsEarly) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // A failing produce: nothing at or after it is consumed, and little beyond the window is produced.
    std::atomic<size_t> produced{0};
    std::vector<size_t> consumed;
    bool ok = arc::OrderedParallel(
        1000, threads, 8,
        [&](size_t i) {
          ++produced;
          return i != 20;
        },
        [&](size_t i) {
          consumed.push_back(i);
          return true;
        });
    EXPECT_FALSE(ok);
    EXPECT_LT(produced.load(), 40u);
    for (size_t k = 0; k < consumed.size(); ++k) EXPECT_EQ(consumed[k], k);
    EXPECT_LT(consumed.size(), 21u);
    // A failing consume stops the producers too.
    produced = 0;
    consumed.clear();
    ok = arc::OrderedParallel(
        1000, threads, 8, [&](size_t) { return ++produced, true; },
        [&](size_t i) {
          consumed.push_back(i);
          return i != 5;
        });
    EXPECT_FALSE(ok);
    EXPECT_EQ(consumed.size(), 6u);
    EXPECT_LT(produced.load(), 6u + 8u + threads + 1);
  }
}

TEST(OrderedParallel, ExceptionsReachTheCaller) {
  EXPECT_THROW(arc::OrderedParallel(
                   100, 4, 8,
                   [](size_t i) {
                     if (i == 10) throw std::runtime_error("boom");
                     return true;
                   },
                   [](size_t) { return true; }),
               std::runtime_error);
}

// The form without a plan hands each item to the consumer as soon as it is done, not in runs: here
// every item waits for the one before it to have been consumed, in a window wide enough for runs.
TEST(OrderedParallel, ConsumesEachItemAsSoonAsItIsDone) {
  std::mutex mu;
  std::condition_variable cv;
  size_t consumed = 0;
  bool late = false;
  const bool ok = arc::OrderedParallel(
      200, 4, 32,
      [&](size_t i) {
        std::unique_lock<std::mutex> lock(mu);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return consumed >= i; })) late = true;
        return true;
      },
      [&](size_t) {
        std::lock_guard<std::mutex> lock(mu);
        ++consumed;
        cv.notify_all();
        return true;
      });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(late);
  EXPECT_EQ(consumed, 200u);
}

TEST(ParallelFor, EveryItemOnceAndAStopEndsIt) {
  for (unsigned threads : {1u, 4u, 16u}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> seen(500);
    EXPECT_TRUE(arc::ParallelFor(seen.size(), threads, [&](size_t i) { return ++seen[i], true; }));
    for (auto& n : seen) EXPECT_EQ(n.load(), 1);
    EXPECT_TRUE(arc::ParallelFor(0, threads, [](size_t) { return false; }));
    // Once item 20 has stopped the work, each thread begins one more item at most.
    std::atomic<bool> stopped{false};
    std::atomic<size_t> after{0};
    EXPECT_FALSE(arc::ParallelFor(100000, threads, [&](size_t i) {
      if (stopped.load()) ++after;
      if (i != 20) return true;
      stopped = true;
      return false;
    }));
    EXPECT_LE(after.load(), threads);
    EXPECT_THROW(arc::ParallelFor(100, threads,
                                  [](size_t i) {
                                    if (i == 10) throw std::runtime_error("boom");
                                    return true;
                                  }),
                 std::runtime_error);
  }
}

// The lock and wake-up the engines' threads share (the system's own under Windows): a hand-over
// between two threads, many times, loses no wake-up.
TEST(Sync, HandOverBetweenThreads) {
  arc::Mutex mu;
  arc::CondVar cv;
  int turn = 0, count = 0;
  auto play = [&](int me) {
    for (int i = 0; i < 2000; ++i) {
      std::unique_lock<arc::Mutex> lock(mu);
      cv.wait(lock, [&] { return turn == me; });
      ++count;
      turn = 1 - me;
      cv.notify_all();
    }
  };
  std::thread a(play, 0), b(play, 1);
  a.join();
  b.join();
  EXPECT_EQ(count, 4000);
  EXPECT_TRUE(mu.try_lock());
  mu.unlock();
}

// The plan's look-ahead: items of uneven weight (a few large among many small, as files come), the
// result the same at any thread count, never more than the window's items or the budget's bytes
// ahead of the consumer (but for one item alone, heavier than the budget).
TEST(OrderedParallel, PlanKeepsOrderWindowAndBudget) {
  struct Case {
    size_t count;
    unsigned threads, waiting;
    size_t window;
    uint64_t budget;
  };
  auto weight = [](size_t i) -> uint64_t { return i % 50 == 0 ? 1000 : i % 3; };
  auto run = [&](const Case& c) {
    std::mutex mu;
    size_t consumed = 0, started = 0;
    uint64_t ahead = 0;
    bool over = false;
    std::string out;
    arc::ParallelPlan plan;
    plan.threads = c.threads;
    plan.waiting_threads = c.waiting;
    plan.window = c.window;
    plan.budget = c.budget;
    plan.weight = weight;
    bool ok = arc::OrderedParallel(
        c.count, plan,
        [&](size_t i) {
          {
            std::lock_guard<std::mutex> lock(mu);
            ++started;
            ahead += weight(i);
            if (started - consumed > c.window || (c.budget && ahead > c.budget && started - consumed > 1)) over = true;
          }
          if (i % 11 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
          return true;
        },
        [&](size_t i) {
          std::lock_guard<std::mutex> lock(mu);
          out += std::to_string(i * 7 % 13) + ",";
          EXPECT_EQ(i, consumed);
          ++consumed;
          ahead -= weight(i);
          return true;
        });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(over) << "ran ahead of the window or the budget";
    EXPECT_EQ(consumed, c.count);
    return out;
  };
  const std::string one = run({500, 1, 0, 1, 0});
  for (const Case& c : {Case{500, 4, 2, 64, 2000}, Case{500, 8, 0, 4096, 500}, Case{500, 2, 3, 3, 0},
                        Case{500, 16, 2, 4096, 1}})
    EXPECT_EQ(run(c), one);
  EXPECT_EQ(run({3, 8, 2, 4096, 100}), run({3, 1, 0, 1, 0}));
}

// Runs that end with everything consumed, however producers and the consumer interleave: a budget
// of few items beside a large window (the wake-ups' batches then never fill), items that finish
// out of order, a consumer that lags. A stall hangs the test.
TEST(OrderedParallel, PlanNeverStalls) {
  struct Case {
    unsigned threads, waiting;
    size_t window;
    uint64_t budget;
  };
  for (const Case& c : {Case{4, 2, 4096, 64}, Case{2, 0, 8, 0}, Case{3, 3, 4096, 7}, Case{6, 0, 5, 40}}) {
    for (int round = 0; round < 30; ++round) {
      std::atomic<size_t> consumed{0};
      arc::ParallelPlan plan;
      plan.threads = c.threads;
      plan.waiting_threads = c.waiting;
      plan.window = c.window;
      plan.budget = c.budget;
      plan.weight = [](size_t i) { return uint64_t{1 + i % 5}; };
      const bool ok = arc::OrderedParallel(
          600, plan,
          [&](size_t i) {
            if ((i * 31 + round) % 17 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            return true;
          },
          [&](size_t i) {
            if ((i + round) % 23 == 0) std::this_thread::yield();
            return consumed++ == i;
          });
      ASSERT_TRUE(ok);
      ASSERT_EQ(consumed.load(), 600u);
    }
  }
}

TEST(OrderedParallel, PlanStopsEarly) {
  for (bool in_consume : {false, true}) {
    SCOPED_TRACE(in_consume);
    std::atomic<size_t> produced{0};
    std::vector<size_t> consumed;
    arc::ParallelPlan plan;
    plan.threads = 4;
    plan.waiting_threads = 2;
    plan.window = 4096;
    plan.budget = 64;
    plan.weight = [](size_t) { return uint64_t{4}; };
    bool ok = arc::OrderedParallel(
        10000, plan, [&](size_t i) { return ++produced, in_consume || i != 300; },
        [&](size_t i) {
          consumed.push_back(i);
          return !in_consume || i != 300;
        });
    EXPECT_FALSE(ok);
    EXPECT_LT(produced.load(), 300u + 16 + 7);  // the budget holds 16 items ahead
    for (size_t k = 0; k < consumed.size(); ++k) EXPECT_EQ(consumed[k], k);
    EXPECT_LE(consumed.size(), 301u);
  }
  arc::ParallelPlan plan;
  plan.threads = 3;
  plan.window = 100;
  EXPECT_THROW(arc::OrderedParallel(
                   100, plan,
                   [](size_t i) {
                     if (i == 10) throw std::runtime_error("boom");
                     return true;
                   },
                   [](size_t) { return true; }),
               std::runtime_error);
}

}  // namespace
