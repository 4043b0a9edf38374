#include "archivers/zip/huffman_lengths.h"

#include <algorithm>
#include <cstring>

namespace zip {

namespace {

// Least significant digit first, 8 bits a pass, only as many passes as the largest key needs:
// quicker than a comparison sort on a few hundred keys.
void SortKeys(uint64_t* keys, int m) {
  uint64_t top = 0;
  for (int i = 0; i < m; i++) top |= keys[i];
  uint64_t tmp[320];
  uint64_t* from = keys;
  uint64_t* to = tmp;
  for (int shift = 0; (top >> shift) != 0; shift += 8) {
    int count[257] = {};
    for (int i = 0; i < m; i++) count[((from[i] >> shift) & 255) + 1]++;
    for (int d = 0; d < 256; d++) count[d + 1] += count[d];
    for (int i = 0; i < m; i++) to[count[(from[i] >> shift) & 255]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + m, keys);
}

}  // namespace

void LimitedLengths(const uint32_t* freq, int n, int limit, uint8_t* len) {
  std::memset(len, 0, static_cast<size_t>(n));
  // Sorted by frequency, then symbol: one key each.
  uint64_t keys[320];  // deflate's largest alphabet is 288
  int m = 0;
  for (int i = 0; i < n; i++)
    if (freq[i]) keys[m++] = (uint64_t{freq[i]} << 9) | static_cast<uint64_t>(i);
  if (m == 0) return;
  if (m == 1) {
    len[keys[0] & 511] = 1;
    return;
  }
  SortKeys(keys, m);
  int syms[320];
  for (int i = 0; i < m; i++) syms[i] = static_cast<int>(keys[i] & 511);
  // Two queues: the leaves in rising weight, the inner nodes as they are made (also rising).
  uint64_t w[640];
  int parent[640];
  for (int i = 0; i < m; i++) w[i] = freq[syms[i]];
  int leaf = 0, inner = m;
  for (int k = m; k < 2 * m - 1; k++) {
    int pick[2];
    for (int& p : pick) p = (leaf < m && (inner >= k || w[leaf] <= w[inner])) ? leaf++ : inner++;
    w[k] = w[pick[0]] + w[pick[1]];
    parent[pick[0]] = parent[pick[1]] = k;
  }
  int depth[640];
  depth[2 * m - 2] = 0;
  int count[64] = {};
  int maxd = 0;
  for (int x = 2 * m - 3; x >= 0; x--) {
    depth[x] = depth[parent[x]] + 1;
    if (x < m) {
      count[std::min(depth[x], 63)]++;
      maxd = std::max(maxd, depth[x]);
    }
  }
  maxd = std::min(maxd, 63);
  // Fold overlong leaves back: two leaves at the deepest level leave it; one of them goes up one
  // level, the other joins a leaf moved down from the deepest level under the limit that has any.
  for (int d = maxd; d > limit; d--) {
    while (count[d] > 0) {
      int j = d - 2;
      while (count[j] == 0) j--;
      count[d] -= 2;
      count[d - 1]++;
      count[j + 1] += 2;
      count[j]--;
    }
  }
  // Longest codes to the rarest symbols (syms is in rising frequency).
  int at = 0;
  for (int l = std::min(maxd, limit); l >= 1; l--)
    for (int c = 0; c < count[l]; c++) len[syms[at++]] = static_cast<uint8_t>(l);
}

void CanonicalCodes(const uint8_t* len, int n, uint16_t* code) {
  uint32_t count[17] = {}, next[17] = {};
  for (int i = 0; i < n; i++) count[len[i]]++;
  count[0] = 0;
  uint32_t c = 0;
  for (int l = 1; l <= 16; l++) {
    c = (c + count[l - 1]) << 1;
    next[l] = c;
  }
  for (int i = 0; i < n; i++) {
    if (!len[i]) {
      code[i] = 0;
      continue;
    }
    uint32_t v = next[len[i]]++, r = 0;
    for (int b = 0; b < len[i]; b++) r |= ((v >> b) & 1u) << (len[i] - 1 - b);
    code[i] = static_cast<uint16_t>(r);
  }
}

}  // namespace zip
