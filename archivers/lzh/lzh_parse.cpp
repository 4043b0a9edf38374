#include "archivers/lzh/lzh_parse.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lzh {

namespace {

constexpr int kMaxMatch = 256;
constexpr int kFinderDepth = 48;
// The positions a match this long covers are not searched, only entered in the tree.
constexpr int kLongMatch = 128;
constexpr int kBlockPasses = 2;
constexpr int kNC = 256 + kMaxMatch - 3 + 1;  // literals and lengths 3..256
constexpr int kMaxNP = 17;

inline int PosCode(uint32_t p) { return p == 0 ? 0 : static_cast<int>(std::bit_width(p)); }

struct Counts {
  uint32_t c[kNC] = {};
  uint32_t p[kMaxNP] = {};
  void Add(const LzToken& t) {
    if (t.dist == 0) {
      c[t.len]++;
    } else {
      c[256 + t.len - 3]++;
      p[PosCode(t.dist - 1u)]++;
    }
  }
};

double Entropy(const uint32_t* f, int n) {
  double total = 0, sum = 0;
  for (int i = 0; i < n; i++) total += f[i];
  for (int i = 0; i < n; i++)
    if (f[i]) sum += f[i] * std::log2(total / f[i]);
  return sum;
}

// What a block of these counts takes, near enough to tell two parses of it apart.
double EstimateBits(const Counts& n) {
  double bits = Entropy(n.c, kNC) + Entropy(n.p, kMaxNP);
  for (int k = 2; k < kMaxNP; k++) bits += double(n.p[k]) * (k - 1);
  return bits;
}

}  // namespace

struct OptimalParser::Costs {
  float lit[256];
  float len[kMaxMatch + 1];
  float pos[kMaxNP];  // with the extra bits

  float Literal(uint8_t b) const { return lit[b]; }
  float Length(uint32_t l) const { return len[l]; }
  float Distance(uint16_t dist) const { return pos[PosCode(dist - 1u)]; }

  void Initial() {
    for (float& x : lit) x = 8.5f;
    for (int l = 3; l <= kMaxMatch; l++) len[l] = 6.0f + (l > 10 ? 3.0f : 0.0f);
    for (int k = 0; k < kMaxNP; k++) pos[k] = 3.5f + (k > 1 ? k - 1 : 0);
  }

  void From(const Counts& n, int np) {
    float c[kNC], p[kMaxNP];
    Entropy(n.c, kNC, c);
    Entropy(n.p, np, p);
    for (int b = 0; b < 256; b++) lit[b] = c[b];
    for (int l = 3; l <= kMaxMatch; l++) len[l] = c[256 + l - 3];
    for (int k = 0; k < kMaxNP; k++) pos[k] = (k < np ? p[k] : 30.0f) + (k > 1 ? k - 1 : 0);
  }

  // -log2 of each symbol's share; an unused symbol costs as if it were a little rarer than one seen once.
  static void Entropy(const uint32_t* f, int n, float* out) {
    double total = 0;
    for (int i = 0; i < n; i++) total += f[i];
    if (total == 0) {
      for (int i = 0; i < n; i++) out[i] = 8;
      return;
    }
    const double lt = std::log2(total);
    for (int i = 0; i < n; i++) out[i] = static_cast<float>(f[i] ? lt - std::log2(double(f[i])) : lt + 1.0);
  }
};

OptimalParser::OptimalParser(int dicbit)
    : dicbit_(dicbit), parse_((1u << dicbit) - 1, kMaxMatch, kFinderDepth, kLongMatch) {}

void OptimalParser::Parse(const uint8_t* data, size_t history, size_t len, size_t max_block,
                          std::vector<LzToken>* tokens, std::vector<size_t>* block_ends) {
  tokens->clear();
  block_ends->clear();
  if (len == 0) return;
  // Matches reach one window back into the history.
  const size_t window = (size_t{1} << dicbit_) - 1;
  const size_t from = history > window ? history - window : 0;
  parse_.FindMatches(data + from, history - from, len, [](uint16_t dist) { return PosCode(dist - 1u); });
  const uint8_t* seg = data + history;
  const int np = dicbit_ + 1;
  // A first pass with guessed costs, a second with the first one's statistics over the segment.
  Costs costs;
  costs.Initial();
  first_.clear();
  parse_.ShortestPath(seg, 0, len, costs, &first_);
  Counts all;
  for (const LzToken& t : first_) all.Add(t);
  costs.From(all, np);
  first_.clear();
  parse_.ShortestPath(seg, 0, len, costs, &first_);
  // Then each block of max_block tokens again with its own statistics, while that helps.
  size_t byte = 0;
  for (size_t b = 0; b < first_.size(); b += max_block) {
    const size_t e = std::min(first_.size(), b + max_block);
    Counts mine;
    size_t bytes = 0;
    for (size_t i = b; i < e; i++) {
      mine.Add(first_[i]);
      bytes += first_[i].dist ? first_[i].len : 1;
    }
    const size_t from = tokens->size();
    tokens->insert(tokens->end(), first_.begin() + static_cast<std::ptrdiff_t>(b),
                   first_.begin() + static_cast<std::ptrdiff_t>(e));
    double best = EstimateBits(mine);
    for (int pass = 0; pass < kBlockPasses; pass++) {
      costs.From(mine, np);
      trial_.clear();
      parse_.ShortestPath(seg, byte, byte + bytes, costs, &trial_);
      if (trial_.size() > max_block) break;
      Counts next;
      for (const LzToken& t : trial_) next.Add(t);
      const double bits = EstimateBits(next);
      if (bits >= best) break;
      best = bits;
      tokens->resize(from);
      tokens->insert(tokens->end(), trial_.begin(), trial_.end());
      mine = next;
    }
    block_ends->push_back(tokens->size());
    byte += bytes;
  }
}

}  // namespace lzh
