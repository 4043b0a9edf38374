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
    : dicbit_(dicbit), finder_((1u << dicbit) - 1, kMaxMatch, kFinderDepth) {}

void OptimalParser::FindMatches(const uint8_t* data, size_t history, size_t len) {
  const size_t window = (size_t{1} << dicbit_) - 1;
  const size_t from = history > window ? history - window : 0;
  finder_.Reset(data + from, history - from + len);
  const size_t base = history - from;
  for (size_t p = 0; p < base; p++) finder_.Find(p, nullptr, false);
  matches_.clear();
  match_start_.assign(len + 1, 0);
  arc::Match found[kMaxMatch];
  for (size_t i = 0; i < len;) {
    match_start_[i] = static_cast<uint32_t>(matches_.size());
    const int n = finder_.Find(base + i, found);
    // A match whose position code is the next (longer) one's costs what that one costs for every
    // length it has: only the longer one is kept.
    for (int k = 0; k < n; k++)
      if (k + 1 == n || PosCode(found[k].dist - 1u) != PosCode(found[k + 1].dist - 1u)) matches_.push_back(found[k]);
    ++i;
    if (n > 0 && found[n - 1].len >= kLongMatch) {
      const size_t end = std::min(len, i - 1 + found[n - 1].len);
      for (; i < end; i++) {
        match_start_[i] = static_cast<uint32_t>(matches_.size());
        finder_.Find(base + i, nullptr, false);
      }
    }
  }
  match_start_[len] = static_cast<uint32_t>(matches_.size());
}

void OptimalParser::ParseRange(const uint8_t* data, size_t begin, size_t end, const Costs& costs,
                               std::vector<LzToken>* out) {
  const size_t n = end - begin;
  cost_.assign(n + 1, INFINITY);
  step_.resize(n + 1);
  cost_[0] = 0;
  for (size_t i = 0; i < n; i++) {
    const float here = cost_[i];
    const size_t at = begin + i;
    const float lit = here + costs.lit[data[at]];
    if (lit < cost_[i + 1]) {
      cost_[i + 1] = lit;
      step_[i + 1] = LzToken{data[at], 0};
    }
    const size_t room = n - i;
    uint32_t prev = 2;
    for (uint32_t k = match_start_[at]; k < match_start_[at + 1] && prev < room; k++) {
      const arc::Match m = matches_[k];
      const float base = here + costs.pos[PosCode(m.dist - 1u)];
      const uint32_t top = std::min<uint32_t>(m.len, static_cast<uint32_t>(room));
      for (uint32_t l = prev + 1; l <= top; l++) {
        const float c = base + costs.len[l];
        if (c < cost_[i + l]) {
          cost_[i + l] = c;
          step_[i + l] = LzToken{static_cast<uint16_t>(l), m.dist};
        }
      }
      prev = top;
    }
  }
  const size_t first = out->size();
  for (size_t j = n; j > 0;) {
    const LzToken t = step_[j];
    out->push_back(t);
    j -= t.dist ? t.len : 1;
  }
  std::reverse(out->begin() + static_cast<std::ptrdiff_t>(first), out->end());
}

void OptimalParser::Parse(const uint8_t* data, size_t history, size_t len, size_t max_block,
                          std::vector<LzToken>* tokens, std::vector<size_t>* block_ends) {
  tokens->clear();
  block_ends->clear();
  if (len == 0) return;
  FindMatches(data, history, len);
  const uint8_t* seg = data + history;
  const int np = dicbit_ + 1;
  // A first pass with guessed costs, a second with the first one's statistics over the segment.
  Costs costs;
  costs.Initial();
  first_.clear();
  ParseRange(seg, 0, len, costs, &first_);
  Counts all;
  for (const LzToken& t : first_) all.Add(t);
  costs.From(all, np);
  first_.clear();
  ParseRange(seg, 0, len, costs, &first_);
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
      ParseRange(seg, byte, byte + bytes, costs, &trial_);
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
