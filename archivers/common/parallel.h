// Using the cores while keeping the output independent of the thread count: work items are numbered,
// done in any order by a pool, and their results consumed strictly in number order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace arc {

// Threads to use: hardware concurrency, at least 1.
unsigned DefaultThreads();

// Calls produce(i) for i in [0, count) on up to `threads` threads, and consume(i) on the calling
// thread in increasing i as soon as produce(i) is done. At most `window` items are produced ahead of
// the one being consumed (bounds memory). produce/consume return false to stop early (error, cancel);
// then the call returns false after the running items finish.
bool OrderedParallel(size_t count, unsigned threads, size_t window,
                     const std::function<bool(size_t)>& produce,
                     const std::function<bool(size_t)>& consume);

// How OrderedParallel's producers run ahead, for items that read files: much of an item's time may
// be spent waiting for the file system (under Wine, for its server, one request at a time), so a
// few more threads than cores keep the cores busy meanwhile, and the look-ahead is bounded by bytes
// as well as by items, so that a run of small files can be read far ahead while large ones compress.
struct ParallelPlan {
  unsigned threads = 1;          // producers for the cores
  unsigned waiting_threads = 0;  // more producers, for the time items wait for files
  size_t window = 1;             // at most this many items produced ahead of the one consumed
  std::function<uint64_t(size_t)> weight;  // an item's bytes, when `budget` is set
  uint64_t budget = 0;           // at most this many bytes of items ahead (at least one item)
  size_t batch = 0;              // threads woken for runs of this many items (0: a quarter of the window, at most 64)
};

// As above, with the producers' look-ahead of `plan`. Threads are woken in batches (plan.batch items
// or a quarter of the budget), not for every item: under Wine every wake-up is a round trip to the
// server. The form above is this one with batches of one item, for items that take long each.
bool OrderedParallel(size_t count, const ParallelPlan& plan, const std::function<bool(size_t)>& produce,
                     const std::function<bool(size_t)>& consume);

// Calls work(i) for every i in [0, count) on up to `threads` threads (the caller's among them),
// the items begun in increasing i, for work whose items need nothing of one another. work returns
// false to stop: no item is begun after that, those running finish, and the call returns false.
// An exception out of work stops the same way and is thrown again here.
bool ParallelFor(size_t count, unsigned threads, const std::function<bool(size_t)>& work);

}  // namespace arc
