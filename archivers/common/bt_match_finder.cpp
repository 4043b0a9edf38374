#include "archivers/common/bt_match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace arc {

namespace {

// How far a and b agree from `from` on, up to `max`: eight bytes at a time.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t max) {
  uint32_t n = from;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= max) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + (static_cast<uint32_t>(std::countr_zero(x ^ y)) >> 3);
      n += 8;
    }
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

BtMatchFinder::BtMatchFinder(uint32_t window, uint32_t max_len, int depth)
    : window_(window), max_len_(max_len), ring_mask_(std::bit_ceil(window + 1) - 1), depth_(depth),
      head_(size_t{1} << kHashBits, kNone), son_(2 * (size_t{ring_mask_} + 1)) {}

void BtMatchFinder::Reset(const uint8_t* buf, size_t size) {
  buf_ = buf;
  size_ = size;
  std::fill(head_.begin(), head_.end(), kNone);
}

int BtMatchFinder::Find(size_t pos, Match* out, bool record) {
  const size_t avail = size_ - pos;
  if (avail < kMinMatch) return 0;
  const uint32_t max_len = static_cast<uint32_t>(std::min<size_t>(avail, max_len_));
  const uint8_t* cur_p = buf_ + pos;
  const uint32_t key = (uint32_t{cur_p[0]} << 16) | (uint32_t{cur_p[1]} << 8) | cur_p[2];
  const uint32_t h = (key * 2654435761u) >> (32 - kHashBits);
  uint32_t cand = head_[h];
  head_[h] = static_cast<uint32_t>(pos);
  // The tree of this hash is re-rooted at pos: candidates smaller than pos's bytes hang to its
  // left, larger ones to its right; len_small/len_large are what every node down each side is
  // known to share with pos already.
  uint32_t* small_link = &son_[2 * (pos & ring_mask_)];
  uint32_t* large_link = small_link + 1;
  uint32_t len_small = 0, len_large = 0, best = kMinMatch - 1;
  int n = 0;
  for (int left = depth_;; --left) {
    if (cand == kNone || pos - cand > window_ || left == 0) {
      *small_link = *large_link = kNone;
      break;
    }
    const uint8_t* c = buf_ + cand;
    uint32_t len = std::min(len_small, len_large);
    len = MatchLength(c, cur_p, len, max_len);
    uint32_t* node = &son_[2 * (cand & ring_mask_)];
    if (len > best) {
      best = len;
      if (record) out[n++] = Match{static_cast<uint16_t>(len), static_cast<uint16_t>(pos - cand)};
      if (len == max_len) {
        // cand equals pos as far as can be told: pos takes its place in the tree.
        *small_link = node[0];
        *large_link = node[1];
        break;
      }
    }
    if (c[len] < cur_p[len]) {
      *small_link = cand;
      small_link = node + 1;
      cand = *small_link;
      len_small = len;
    } else {
      *large_link = cand;
      large_link = node;
      cand = *large_link;
      len_large = len;
    }
  }
  return n;
}

}  // namespace arc
