// A binary-tree match finder for deflate's window (32 KiB back, lengths 3..258) that gives, at a
// position, the nearest match of every length it reaches: what an optimal parse needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip {

struct DeflateMatch {
  uint16_t len;
  uint16_t dist;
};

class DeflateMatchFinder {
 public:
  static constexpr int kMaxMatch = 258;
  static constexpr int kMinMatch = 3;

  // `depth`: how many tree nodes one search visits at most.
  explicit DeflateMatchFinder(int depth);

  // Starts over on buf[0, size): positions are indices into buf.
  void Reset(const uint8_t* buf, size_t size);

  // Inserts `pos` (each position once, in rising order) and writes its matches to out, longest
  // last, each longer than the one before and at least kMinMatch; returns how many (at most
  // kMaxMatch - 2). `record` false only inserts.
  int Find(size_t pos, DeflateMatch* out, bool record = true);

 private:
  static constexpr uint32_t kWindow = 32768;
  static constexpr uint32_t kRing = 65536;  // tree nodes by position, a ring over twice the window
  static constexpr int kHashBits = 16;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  int depth_;
  const uint8_t* buf_ = nullptr;
  size_t size_ = 0;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> son_;  // 2 per ring slot: smaller, larger
};

}  // namespace zip
