// A binary-tree match finder that gives, at a position, the nearest match of every length it
// reaches (each longer one found farther back): what an optimal parse needs. Deflate (32 KiB back,
// lengths 3..258) and LHA's -lh5- to -lh7- (8 to 64 KiB back, lengths 3..256) use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arc {

struct Match {
  uint16_t len;
  uint16_t dist;
};

class BtMatchFinder {
 public:
  static constexpr int kMinMatch = 3;

  // Matches reach at most `window` bytes back (at most 65,535) and are at most `max_len` long (at
  // most 65,535); `depth`: how many tree nodes one search visits at most.
  BtMatchFinder(uint32_t window, uint32_t max_len, int depth);

  // Starts over on buf[0, size): positions are indices into buf.
  void Reset(const uint8_t* buf, size_t size);

  // Inserts `pos` (each position once, in rising order) and writes its matches to out (room for
  // max_len of them), each longer than the one before and at least kMinMatch; returns how many.
  // `record` false only inserts.
  int Find(size_t pos, Match* out, bool record = true);

  uint32_t max_len() const { return max_len_; }

 private:
  static constexpr int kHashBits = 16;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  uint32_t window_, max_len_, ring_mask_;
  int depth_;
  const uint8_t* buf_ = nullptr;
  size_t size_ = 0;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> son_;  // 2 per slot of a ring longer than the window: smaller, larger
};

}  // namespace arc
