// Deflate by near-optimal parsing: every match length the match finder gives is weighed with the
// bit costs of the previous pass's statistics (a shortest path over the piece, several passes), the
// piece is cut into blocks where separate tables pay, each block is parsed again with its own
// statistics, and every block is written stored, fixed or dynamic, whichever is smallest.
//
// The output follows DeflaterPool's contract: it ends on a byte boundary, with the final block when
// `last`, and depends only on its input (the same on every thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archivers/zip/deflate_block_coder.h"
#include "archivers/common/optimal_parse.h"

namespace zip {

class OptimalDeflater {
 public:
  OptimalDeflater();

  // Compresses data[0, size) after the dictionary dict[0, dict_size) (at most the last 32 KiB are
  // used) into *out (replaced).
  void Deflate(const uint8_t* dict, size_t dict_size, const uint8_t* data, size_t size, bool last,
               std::vector<uint8_t>* out);

 private:
  struct Costs;
  struct Block {
    size_t sym_begin, sym_end;  // in syms_
    size_t byte_begin;          // in the piece
    SymbolCounts counts;
  };

  void Parse(size_t begin, size_t end, const Costs& costs, std::vector<DeflateSymbol>* out);
  // Cuts syms into blocks; `estimate`: weighs the blocks by EstimatedBlockBits, not their real size.
  void Split(const std::vector<DeflateSymbol>& syms, bool estimate, std::vector<Block>* blocks);

  arc::OptimalParse parse_;
  std::vector<uint8_t> window_;  // dict then data, when they are not side by side already
  const uint8_t* buf_ = nullptr;  // the window: data starts at base_
  size_t base_ = 0, size_ = 0;
  std::vector<DeflateSymbol> syms_, block_syms_, trial_;
};

}  // namespace zip
