// Using the cores while keeping the output independent of the thread count: work items are numbered,
// done in any order by a pool, and their results consumed strictly in number order.
#pragma once

#include <cstddef>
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

// Calls work(i) for every i in [0, count) on up to `threads` threads (the caller's among them),
// the items begun in increasing i, for work whose items need nothing of one another. work returns
// false to stop: no item is begun after that, those running finish, and the call returns false.
// An exception out of work stops the same way and is thrown again here.
bool ParallelFor(size_t count, unsigned threads, const std::function<bool(size_t)>& work);

}  // namespace arc
