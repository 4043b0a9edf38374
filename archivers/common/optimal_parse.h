// The shortest path of a near-optimal LZ77 parse, shared by the Deflate and the LHA encoders: the
// matches of every position of a piece (the binary-tree finder's nearest match of every length),
// then, over the bit costs the encoder gives, the cheapest run of literals and matches through a
// range of the piece. The encoders keep what differs: their codes, costs, passes and blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archivers/common/bt_match_finder.h"

namespace arc {

class OptimalParse {
 public:
  // `window`, `max_len`, `depth` as the finder's. The positions a match of `long_match` or more
  // covers are entered in the tree, not searched: inside long repeats a search costs much and finds
  // nothing the long match does not give.
  OptimalParse(uint32_t window, uint32_t max_len, int depth, uint32_t long_match)
      : finder_(window, max_len, depth), long_match_(long_match), found_(max_len) {}

  // Finds the matches of the piece buf[base, base + size); buf[0, base) is history (entered, not
  // searched). `dist_code(dist)` is the code a distance is written with: of two matches whose
  // distances share a code only the longer one is kept, since it costs the same for every length.
  template <class DistCode>
  void FindMatches(const uint8_t* buf, size_t base, size_t size, DistCode dist_code) {
    finder_.Reset(buf, base + size);
    for (size_t p = 0; p < base; p++) finder_.Find(p, nullptr, false);
    matches_.clear();
    match_start_.assign(size + 1, 0);
    Match* found = found_.data();
    for (size_t i = 0; i < size;) {
      match_start_[i] = static_cast<uint32_t>(matches_.size());
      const int n = finder_.Find(base + i, found);
      for (int k = 0; k < n; k++)
        if (k + 1 == n || dist_code(found[k].dist) != dist_code(found[k + 1].dist)) matches_.push_back(found[k]);
      ++i;
      if (n > 0 && found[n - 1].len >= long_match_) {
        const size_t end = std::min(size, i - 1 + found[n - 1].len);
        for (; i < end; i++) {
          match_start_[i] = static_cast<uint32_t>(matches_.size());
          finder_.Find(base + i, nullptr, false);
        }
      }
    }
    match_start_[size] = static_cast<uint32_t>(matches_.size());
  }

  // The cheapest path through piece[begin, end) (piece: the data FindMatches was given, from its
  // base), appended to *out as Token{len, dist}, a literal as Token{byte, 0}. `costs` gives bits as
  // floats: Literal(byte), Length(len), Distance(dist).
  template <class Token, class Costs>
  void ShortestPath(const uint8_t* piece, size_t begin, size_t end, const Costs& costs, std::vector<Token>* out) {
    const size_t n = end - begin;
    cost_.assign(n + 1, INFINITY);
    step_.resize(n + 1);
    cost_[0] = 0;
    for (size_t i = 0; i < n; i++) {
      const float here = cost_[i];
      const size_t at = begin + i;
      const float lit = here + costs.Literal(piece[at]);
      if (lit < cost_[i + 1]) {
        cost_[i + 1] = lit;
        step_[i + 1] = Match{piece[at], 0};
      }
      const size_t room = n - i;
      uint32_t prev = 2;
      for (uint32_t k = match_start_[at]; k < match_start_[at + 1] && prev < room; k++) {
        const Match m = matches_[k];
        const float base = here + costs.Distance(m.dist);
        const uint32_t top = std::min<uint32_t>(m.len, static_cast<uint32_t>(room));
        for (uint32_t l = prev + 1; l <= top; l++) {
          const float c = base + costs.Length(l);
          if (c < cost_[i + l]) {
            cost_[i + l] = c;
            step_[i + l] = Match{static_cast<uint16_t>(l), m.dist};
          }
        }
        prev = top;
      }
    }
    // Back from the end along the best steps, then in order.
    const size_t first = out->size();
    for (size_t j = n; j > 0;) {
      const Match s = step_[j];
      out->push_back(Token{s.len, s.dist});
      j -= s.dist ? s.len : 1;
    }
    std::reverse(out->begin() + static_cast<std::ptrdiff_t>(first), out->end());
  }

 private:
  BtMatchFinder finder_;
  uint32_t long_match_;
  std::vector<Match> found_;
  std::vector<Match> matches_;
  std::vector<uint32_t> match_start_;  // matches of piece position i: [match_start_[i], match_start_[i+1])
  std::vector<float> cost_;
  std::vector<Match> step_;  // the best way into each position
};

}  // namespace arc
