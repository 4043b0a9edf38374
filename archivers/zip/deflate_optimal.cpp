#include "archivers/zip/deflate_optimal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zip {

namespace {

constexpr int kMaxMatch = 258;
constexpr int kFinderDepth = 48;
// The positions a match this long covers are not searched, only entered in the tree.
constexpr int kLongMatch = 128;
// Parse passes over the whole piece (the first with the fixed code's costs, each later one with the
// previous one's statistics), then over each block with its own statistics.
constexpr int kPiecePasses = 1;
constexpr int kBlockPasses = 2;
// Blocks are found by joining runs of this many symbols while joining is cheaper.
constexpr size_t kSplitChunk = 512;

// Distance symbols by distance, looked up in the parse's inner loop.
struct DistSymbols {
  uint8_t of[32769];
  DistSymbols() {
    for (int d = 1; d <= 32768; d++) of[d] = static_cast<uint8_t>(DistSymbol(d));
  }
};
const DistSymbols kDistSymbolOf;
inline int DistSymbolOf(int dist) { return kDistSymbolOf.of[dist]; }

// A block's bits from the entropy of its symbols and a guess at its tables (about 4 bits for each
// symbol used): far quicker than building the codes, and near enough for a first cut into blocks.
uint64_t EstimatedBlockBits(const SymbolCounts& c) {
  double total = 1, dist_total = 0, bits = 0;  // 1: the end of block
  int used = 0;
  for (uint32_t f : c.litlen) total += f;
  for (uint32_t f : c.dist) dist_total += f;
  const double lt = std::log2(total), ld = dist_total > 0 ? std::log2(dist_total) : 0;
  for (uint32_t f : c.litlen)
    if (f) bits += f * (lt - std::log2(double(f))), used++;
  for (uint32_t f : c.dist)
    if (f) bits += f * (ld - std::log2(double(f))), used++;
  const uint64_t dynamic = static_cast<uint64_t>(bits) + c.extra_bits + 14 + 57 + 4 * uint64_t(used);
  const uint64_t stored = 40 * (c.bytes == 0 ? 1 : (c.bytes + 65534) / 65535) + 8 * c.bytes;
  return std::min(dynamic, stored) + 3;
}

}  // namespace

struct OptimalDeflater::Costs {
  float lit[256];
  float len[kMaxMatch + 1];  // symbol and extra bits
  float dist[kDistSymbols];                       // symbol and extra bits

  float Literal(uint8_t b) const { return lit[b]; }
  float Length(uint32_t l) const { return len[l]; }
  float Distance(uint16_t d) const { return dist[DistSymbolOf(d)]; }

  // Deflate's fixed code: the first pass's guess.
  void Fixed() {
    for (int b = 0; b < 256; b++) lit[b] = b < 144 ? 8 : 9;
    for (int l = 3; l <= kMaxMatch; l++)
      len[l] = static_cast<float>((LengthSymbol(l) < 280 ? 7 : 8) + LengthExtraBits(l));
    for (int d = 0; d < kDistSymbols; d++) dist[d] = static_cast<float>(5 + DistExtraBits(d));
  }

  // -log2 of each symbol's share; an unused symbol costs as if it were a little rarer than one seen once.
  void From(const SymbolCounts& c) {
    float ll[kLitLenSymbols], dd[kDistSymbols];
    Entropy(c.litlen, kLitLenSymbols, 1, ll);
    Entropy(c.dist, kDistSymbols, 0, dd);
    for (int b = 0; b < 256; b++) lit[b] = ll[b];
    for (int l = 3; l <= kMaxMatch; l++) len[l] = ll[LengthSymbol(l)] + LengthExtraBits(l);
    for (int d = 0; d < kDistSymbols; d++) dist[d] = dd[d] + DistExtraBits(d);
  }

  static void Entropy(const uint32_t* f, int n, uint32_t add, float* out) {
    double total = add;
    for (int i = 0; i < n; i++) total += f[i];
    if (total == 0) {
      for (int i = 0; i < n; i++) out[i] = 5;
      return;
    }
    const double lt = std::log2(total);
    for (int i = 0; i < n; i++) out[i] = static_cast<float>(f[i] ? lt - std::log2(double(f[i])) : lt + 1.0);
  }
};

OptimalDeflater::OptimalDeflater() : parse_(32768, kMaxMatch, kFinderDepth, kLongMatch) {}

void OptimalDeflater::Parse(size_t begin, size_t end, const Costs& costs, std::vector<DeflateSymbol>* out) {
  parse_.ShortestPath(buf_ + base_, begin, end, costs, out);
}

void OptimalDeflater::Split(const std::vector<DeflateSymbol>& syms, bool estimate, std::vector<Block>* blocks) {
  auto bits_of = [estimate](const SymbolCounts& c) { return estimate ? EstimatedBlockBits(c) : BlockBits(c); };
  // Runs of kSplitChunk symbols; then, while it pays, the neighbours whose joining saves most join.
  std::vector<Block> b;
  size_t byte = 0;
  for (size_t s = 0; s < syms.size(); s += kSplitChunk) {
    Block k{s, std::min(syms.size(), s + kSplitChunk), byte, {}};
    for (size_t i = k.sym_begin; i < k.sym_end; i++) k.counts.Add(syms[i]);
    byte += k.counts.bytes;
    b.push_back(k);
  }
  const size_t n = b.size();
  // A list of the blocks still standing; gain[i]: what joining block i and the next saves.
  std::vector<size_t> next(n), prev(n);
  std::vector<uint64_t> bits(n);
  std::vector<int64_t> gain(n, 0);
  for (size_t i = 0; i < n; i++) {
    next[i] = i + 1;
    prev[i] = i - 1;  // wraps for the first, never read
    bits[i] = bits_of(b[i].counts);
  }
  SymbolCounts joined;
  auto gain_of = [&](size_t i) -> int64_t {
    if (next[i] >= n) return 0;
    joined = b[i].counts;
    joined.Add(b[next[i]].counts);
    return static_cast<int64_t>(bits[i] + bits[next[i]]) - static_cast<int64_t>(bits_of(joined));
  };
  for (size_t i = 0; i < n; i++) gain[i] = gain_of(i);
  while (true) {
    size_t best = n;
    for (size_t i = 0; i < n; i = next[i])
      if (gain[i] > 0 && (best == n || gain[i] > gain[best])) best = i;
    if (best == n) break;
    const size_t gone = next[best];
    b[best].counts.Add(b[gone].counts);
    b[best].sym_end = b[gone].sym_end;
    bits[best] = bits_of(b[best].counts);
    next[best] = next[gone];
    if (next[best] < n) prev[next[best]] = best;
    gain[best] = gain_of(best);
    if (best > 0) gain[prev[best]] = gain_of(prev[best]);
  }
  blocks->clear();
  for (size_t i = 0; i < n; i = next[i]) blocks->push_back(b[i]);
}

void OptimalDeflater::Deflate(const uint8_t* dict, size_t dict_size, const uint8_t* data, size_t size, bool last,
                              std::vector<uint8_t>* out) {
  out->clear();
  if (size == 0) {
    if (last) out->assign({0x03, 0x00});  // an empty fixed block, final
    return;
  }
  if (dict_size > 32768) {
    dict += dict_size - 32768;
    dict_size = 32768;
  }
  if (dict_size == 0 || dict + dict_size == data) {
    buf_ = data - dict_size;
  } else {
    window_.assign(dict, dict + dict_size);
    window_.insert(window_.end(), data, data + size);
    buf_ = window_.data();
  }
  base_ = dict_size;
  size_ = size;
  parse_.FindMatches(buf_, base_, size_, [](uint16_t d) { return DistSymbolOf(d); });

  Costs costs;
  costs.Fixed();
  for (int pass = 0; pass < kPiecePasses; pass++) {
    if (pass > 0) {
      SymbolCounts c;
      for (const DeflateSymbol& s : syms_) c.Add(s);
      costs.From(c);
    }
    syms_.clear();
    Parse(0, size_, costs, &syms_);
  }

  std::vector<Block> blocks;
  DeflateBitWriter w(out);
  const uint8_t* piece = buf_ + base_;
  {
    // A piece that does not compress as one block is taken as stored data without looking further
    // (what would pay in it is too little to search for).
    SymbolCounts c;
    for (const DeflateSymbol& s : syms_) c.Add(s);
    BlockType type;
    BlockBits(c, &type);
    if (type == BlockType::kStored) {
      WriteBlock(&w, type, c, nullptr, 0, piece, last);
      return;
    }
  }
  // Each block parsed again with its own statistics, as long as that pays.
  Split(syms_, true, &blocks);
  block_syms_.clear();
  for (const Block& b : blocks) {
    const size_t from = block_syms_.size();
    block_syms_.insert(block_syms_.end(), syms_.begin() + static_cast<std::ptrdiff_t>(b.sym_begin),
                       syms_.begin() + static_cast<std::ptrdiff_t>(b.sym_end));
    SymbolCounts best = b.counts;
    uint64_t best_bits = BlockBits(best);
    for (int pass = 0; pass < kBlockPasses; pass++) {
      costs.From(best);
      trial_.clear();
      Parse(b.byte_begin, b.byte_begin + b.counts.bytes, costs, &trial_);
      SymbolCounts c;
      for (const DeflateSymbol& s : trial_) c.Add(s);
      const uint64_t bits = BlockBits(c);
      if (bits >= best_bits) break;
      best_bits = bits;
      best = c;
      block_syms_.resize(from);
      block_syms_.insert(block_syms_.end(), trial_.begin(), trial_.end());
    }
  }

  // The blocks again over the new parse, each written in its cheapest form.
  Split(block_syms_, false, &blocks);
  for (size_t i = 0; i < blocks.size(); i++) {
    const Block& b = blocks[i];
    BlockType type;
    BlockBits(b.counts, &type);
    WriteBlock(&w, type, b.counts, block_syms_.data() + b.sym_begin, b.sym_end - b.sym_begin, piece + b.byte_begin,
               last && i + 1 == blocks.size());
  }
  if (last) {
    w.AlignToByte();
    return;
  }
  // To the byte boundary without ending the stream: empty fixed blocks (10 bits each) when that
  // gets there, else an empty stored block.
  const int pending = w.PendingBits();
  if (pending % 2 == 0) {
    for (int k = ((8 - pending) % 8) / 2; k > 0; k--) w.Put(1 << 1, 10);  // BFINAL 0, BTYPE 01, code 256 = 7 zero bits
  } else {
    w.Put(0, 3);
    w.AlignToByte();
    w.Put(0, 16);
    w.Put(0xFFFF, 16);
  }
}

}  // namespace zip
