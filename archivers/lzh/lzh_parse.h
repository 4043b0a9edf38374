// Near-optimal parsing for the -lh5- .. -lh7- encoder: every match length the binary-tree match
// finder gives is weighed with bit costs from the previous pass's statistics (a shortest path over
// the segment), then each block is parsed again with the statistics of its own codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archivers/common/optimal_parse.h"

namespace lzh {

// A literal (dist 0, len the byte) or a match of len 3..256 at dist 1..window.
struct LzToken {
  uint16_t len;
  uint16_t dist;
};

class OptimalParser {
 public:
  // `dicbit`: the method's window bits (13, 15, 16).
  explicit OptimalParser(int dicbit);

  // Parses data[history, history + len) (matches may reach into the history) into *tokens, cut
  // into blocks: block b is tokens [block_ends[b-1], block_ends[b]), at most `max_block` tokens.
  void Parse(const uint8_t* data, size_t history, size_t len, size_t max_block, std::vector<LzToken>* tokens,
             std::vector<size_t>* block_ends);

 private:
  struct Costs;

  int dicbit_;
  arc::OptimalParse parse_;
  std::vector<LzToken> first_, trial_;
};

}  // namespace lzh
