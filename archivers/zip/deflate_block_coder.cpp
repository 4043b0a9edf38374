/*
 * Prices and writes single deflate blocks. Symbol counts are gathered first; BlockBits turns them
 * into a size for the dynamic, fixed and stored forms and picks the smallest, and WriteBlock then
 * emits the symbols or raw bytes in the chosen form. Both rebuild the dynamic tables from the same
 * counts through BuildDynamic, so the counts given to WriteBlock must cover exactly the symbols
 * and bytes it is given. The end-of-block symbol 256 is never counted: pricing and writing each
 * add it themselves.
 */
#include "archivers/zip/deflate_block_coder.h"

#include <algorithm>
#include <bit>

#include "archivers/zip/huffman_lengths.h"

namespace zip {

namespace {

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int FixedLitLenBits(int s) { return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8; }

// The code lengths of both tables as code-length symbols (0..18) with their extra bits' value.
struct LengthToken {
  uint8_t sym, extra;
};

// Everything a dynamic block header holds. `tokens` cannot overflow, as each token stands for at
// least one length.
struct DynamicTables {
  uint8_t litlen[kLitLenSymbols];
  uint8_t dist[kDistSymbols];
  int nlit, ndist;
  LengthToken tokens[kLitLenSymbols + kDistSymbols];
  int ntokens;
  uint8_t cl[19];
  int ncl;
  uint64_t header_bits;  // after the 3 bits of the block header
};

// Appends to `t->tokens`, so the caller resets `ntokens` first. 140 zeros become one symbol 18 for
// 138 and two plain zeros, as runs under 3 have no repeat symbol.
void RunLengths(const uint8_t* lens, int n, DynamicTables* t) {
  int i = 0;
  while (i < n) {
    const uint8_t v = lens[i];
    int run = 1;
    while (i + run < n && lens[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      while (run >= 11) {
        int k = std::min(run, 138);
        t->tokens[t->ntokens++] = {18, static_cast<uint8_t>(k - 11)};
        run -= k;
      }
      if (run >= 3) {
        t->tokens[t->ntokens++] = {17, static_cast<uint8_t>(run - 3)};
        run = 0;
      }
    } else {
      // Symbol 16 repeats the previous length, so the value itself has to go out once first. Eight
      // 5s give 5, a 16 with extra 3 (six more), then a plain 5.
      t->tokens[t->ntokens++] = {v, 0};
      --run;
      while (run >= 3) {
        int k = std::min(run, 6);
        t->tokens[t->ntokens++] = {16, static_cast<uint8_t>(k - 3)};
        run -= k;
      }
    }
    while (run-- > 0) t->tokens[t->ntokens++] = {v, 0};
  }
}

void BuildDynamic(const SymbolCounts& c, DynamicTables* t) {
  uint32_t ll[kLitLenSymbols];
  std::copy(c.litlen, c.litlen + kLitLenSymbols, ll);
  // Each block ends with symbol 256 once, so it needs a code even though the counts leave it out.
  ll[256] = 1;
  LimitedLengths(ll, kLitLenSymbols, 15, t->litlen);
  LimitedLengths(c.dist, kDistSymbols, 15, t->dist);
  // Trailing unused symbols are not sent, but the header stores nlit - 257 and ndist - 1, so the
  // counts stop at 257 and 1.
  t->nlit = kLitLenSymbols;
  while (t->nlit > 257 && t->litlen[t->nlit - 1] == 0) --t->nlit;
  t->ndist = kDistSymbols;
  while (t->ndist > 1 && t->dist[t->ndist - 1] == 0) --t->ndist;
  // Both tables are one sequence of lengths: a run may go on from one into the other.
  uint8_t all[kLitLenSymbols + kDistSymbols];
  std::copy(t->litlen, t->litlen + t->nlit, all);
  std::copy(t->dist, t->dist + t->ndist, all + t->nlit);
  t->ntokens = 0;
  RunLengths(all, t->nlit + t->ndist, t);
  uint32_t freq[19] = {};
  for (int i = 0; i < t->ntokens; i++) freq[t->tokens[i].sym]++;
  int used = 0;
  for (uint32_t f : freq) used += f != 0;
  // The code-length code must be complete: with one symbol used, a second one gets a code too.
  if (used == 1) freq[t->tokens[0].sym == 0 ? 1 : 0] = 1;
  LimitedLengths(freq, 19, 7, t->cl);
  // Lengths go out in kCodeLengthOrder, so zeros are trimmed from the end of that order, not from
  // symbol 18 down. The 4-bit field holds ncl - 4, hence the minimum of 4.
  t->ncl = 19;
  while (t->ncl > 4 && t->cl[kCodeLengthOrder[t->ncl - 1]] == 0) --t->ncl;
  // Must match the fields WriteBlock puts: three counts, 3 bits per code-length length, then the
  // tokens with their extra bits.
  uint64_t bits = 5 + 5 + 4 + 3 * uint64_t(t->ncl);
  for (int i = 0; i < t->ntokens; i++) {
    const int s = t->tokens[i].sym;
    bits += t->cl[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
  }
  t->header_bits = bits;
}

uint64_t DynamicDataBits(const SymbolCounts& c, const DynamicTables& t) {
  uint64_t bits = c.extra_bits + t.litlen[256];
  for (int s = 0; s < kLitLenSymbols; s++) bits += uint64_t{c.litlen[s]} * t.litlen[s];
  for (int s = 0; s < kDistSymbols; s++) bits += uint64_t{c.dist[s]} * t.dist[s];
  return bits;
}

// An upper bound, since the padding before the first block's length depends on the bit position.
// Later blocks start on a byte boundary and cost exactly 40 bits: 3 of header, 5 of padding, 32
// for the length and its complement. 70000 bytes need two blocks.
uint64_t StoredBits(uint64_t bytes) {
  uint64_t blocks = bytes == 0 ? 1 : (bytes + 65534) / 65535;
  return 4 + 40 * blocks + 8 * bytes - 3;  // the first block's 3 header bits are counted by the caller
}

// A symbol with `dist` 0 is a literal whose byte value is in `len`; otherwise it is a match. The
// end-of-block code is appended here, so `syms` must not contain it.
void PutSymbols(DeflateBitWriter* w, const DeflateSymbol* syms, size_t n, const uint8_t* ll_len, const uint16_t* ll_code,
                const uint8_t* d_len, const uint16_t* d_code) {
  for (size_t i = 0; i < n; i++) {
    const DeflateSymbol& s = syms[i];
    if (s.dist == 0) {
      w->Put(ll_code[s.len], ll_len[s.len]);
      continue;
    }
    const int ls = LengthSymbol(s.len);
    w->Put(ll_code[ls], ll_len[ls]);
    if (int eb = LengthExtraBits(s.len)) w->Put(s.len - kLenBase[ls - 257], eb);
    const int ds = DistSymbol(s.dist);
    w->Put(d_code[ds], d_len[ds]);
    if (int eb = DistExtraBits(ds)) w->Put(s.dist - kDistBase[ds], eb);
  }
  w->Put(ll_code[256], ll_len[256]);
}

}  // namespace

// Takes 3..258. Above 10, each power of two of len - 3 is split into four symbols: 20 gives x =
// 17, hb = 4 and symbol 269, whose base is 19. 258 has its own symbol without extra bits; the
// formula would give 284.
int LengthSymbol(int len) {
  if (len == 258) return 285;
  const unsigned x = static_cast<unsigned>(len - 3);
  if (x < 8) return 257 + static_cast<int>(x);
  const int hb = std::bit_width(x) - 1;
  return 257 + 4 * (hb - 1) + static_cast<int>((x >> (hb - 2)) & 3);
}

int LengthExtraBits(int len) {
  const int s = LengthSymbol(len);
  return (s < 265 || s == 285) ? 0 : (s - 261) / 4;
}

// Two symbols per power of two of dist - 1: 100 gives x = 99, hb = 6 and symbol 13, with base 97
// and 5 extra bits holding 3.
int DistSymbol(int dist) {
  const unsigned x = static_cast<unsigned>(dist - 1);
  if (x < 4) return static_cast<int>(x);
  const int hb = std::bit_width(x) - 1;
  return 2 * hb + static_cast<int>((x >> (hb - 1)) & 1);
}

int DistExtraBits(int sym) { return sym < 4 ? 0 : sym / 2 - 1; }

void SymbolCounts::Add(const DeflateSymbol& s) {
  if (s.dist == 0) {
    litlen[s.len]++;
    bytes++;
    return;
  }
  litlen[LengthSymbol(s.len)]++;
  const int ds = DistSymbol(s.dist);
  dist[ds]++;
  extra_bits += LengthExtraBits(s.len) + DistExtraBits(ds);
  bytes += s.len;
}

// Sums stay exact because the end-of-block symbol is not in the counts, so joined ranges can be
// priced as one block.
void SymbolCounts::Add(const SymbolCounts& o) {
  for (int i = 0; i < kLitLenSymbols; i++) litlen[i] += o.litlen[i];
  for (int i = 0; i < kDistSymbols; i++) dist[i] += o.dist[i];
  extra_bits += o.extra_bits;
  bytes += o.bytes;
}

// Returns the size including the 3 header bits; `type` may be null.
uint64_t BlockBits(const SymbolCounts& c, BlockType* type) {
  DynamicTables t;
  BuildDynamic(c, &t);
  uint64_t dyn = t.header_bits + DynamicDataBits(c, t);
  uint64_t fixed = c.extra_bits + 7;  // end of block
  for (int s = 0; s < kLitLenSymbols; s++) fixed += uint64_t{c.litlen[s]} * FixedLitLenBits(s);
  for (int s = 0; s < kDistSymbols; s++) fixed += uint64_t{c.dist[s]} * 5;
  const uint64_t stored = StoredBits(c.bytes);
  BlockType best = BlockType::kDynamic;
  uint64_t bits = dyn;
  // On a tie the later test wins, so stored is preferred to fixed and fixed to dynamic.
  if (fixed <= bits) best = BlockType::kFixed, bits = fixed;
  if (stored <= bits) best = BlockType::kStored, bits = stored;
  if (type) *type = best;
  return bits + 3;
}

// `bytes` is read only for stored blocks, `syms` only for the other two types.
void WriteBlock(DeflateBitWriter* w, BlockType type, const SymbolCounts& c, const DeflateSymbol* syms, size_t n,
                const uint8_t* bytes, bool final_block) {
  if (type == BlockType::kStored) {
    uint64_t pos = 0;
    // Runs at least once, so empty input still yields a block. Data over 65535 bytes is split, and
    // only the last part carries the final flag.
    do {
      const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(c.bytes - pos, 65535));
      const bool last_part = pos + k == c.bytes;
      w->Put(final_block && last_part ? 1 : 0, 3);
      w->AlignToByte();
      w->Put(k, 16);
      w->Put(~k & 0xFFFF, 16);
      // Bypasses the bit writer, which works only because the alignment and the two 16-bit fields
      // end on a byte boundary.
      w->out()->insert(w->out()->end(), bytes + pos, bytes + pos + k);
      pos += k;
    } while (pos < c.bytes);
    return;
  }
  if (type == BlockType::kFixed) {
    // The fixed code is defined over 288 symbols; the last two are never written but take part in
    // assigning the codes.
    uint8_t ll_len[288], d_len[30];
    uint16_t ll_code[288], d_code[30];
    for (int s = 0; s < 288; s++) ll_len[s] = static_cast<uint8_t>(FixedLitLenBits(s));
    std::fill(d_len, d_len + 30, uint8_t{5});
    CanonicalCodes(ll_len, 288, ll_code);
    CanonicalCodes(d_len, 30, d_code);
    w->Put(final_block ? 1 : 0, 1);
    w->Put(1, 2);
    PutSymbols(w, syms, n, ll_len, ll_code, d_len, d_code);
    return;
  }
  DynamicTables t;
  BuildDynamic(c, &t);
  uint16_t ll_code[kLitLenSymbols], d_code[kDistSymbols], cl_code[19];
  CanonicalCodes(t.litlen, kLitLenSymbols, ll_code);
  CanonicalCodes(t.dist, kDistSymbols, d_code);
  CanonicalCodes(t.cl, 19, cl_code);
  w->Put(final_block ? 1 : 0, 1);
  w->Put(2, 2);
  w->Put(static_cast<uint32_t>(t.nlit - 257), 5);
  w->Put(static_cast<uint32_t>(t.ndist - 1), 5);
  w->Put(static_cast<uint32_t>(t.ncl - 4), 4);
  for (int i = 0; i < t.ncl; i++) w->Put(t.cl[kCodeLengthOrder[i]], 3);
  for (int i = 0; i < t.ntokens; i++) {
    const LengthToken& k = t.tokens[i];
    w->Put(cl_code[k.sym], t.cl[k.sym]);
    if (k.sym == 16) w->Put(k.extra, 2);
    if (k.sym == 17) w->Put(k.extra, 3);
    if (k.sym == 18) w->Put(k.extra, 7);
  }
  PutSymbols(w, syms, n, t.litlen, ll_code, t.dist, d_code);
}

}  // namespace zip
