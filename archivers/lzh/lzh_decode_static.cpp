/*
 * Decodes -lh4- to -lh7- block by block, each block bringing its own Huffman codes. The header is
 * read in a fixed order: a small code t_, the literal and length code c_ whose lengths are packed
 * with t_, then the position code p_. Run then decodes symbols through c_ and p_ into the window
 * until the member's output is complete, which may be in mid-block.
 */
#include "archivers/lzh/lzh_decode_static.h"

#include <memory>

namespace lzh::decode {

namespace {

// -lh4- .. -lh7-: blocks of static Huffman codes.
class StaticDecoder {
 public:
  StaticDecoder(int np, int pbit) : np_(np), pbit_(pbit) {}

  DecodeStatus Run(BitIn& in, Window& w) {
    uint32_t block_left = 0;
    while (!w.done()) {
      if (block_left == 0) {
        // The count is in symbols, not bytes: a match uses up one, however long it is. A count of
        // 0 just leads to the next header.
        block_left = in.Get(16);
        if (!ReadPtLen(in, kNT, kTBits, 3, &t_) || !ReadCLen(in) || !ReadPtLen(in, np_, pbit_, -1, &p_))
          return DecodeStatus::kDamaged;
        if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
        continue;
      }
      block_left--;
      int c = c_.Decode(in);
      if (c < 0) return DecodeStatus::kDamaged;
      if (c < 256) {
        w.Put(static_cast<uint8_t>(c));
      } else {
        uint32_t len = static_cast<uint32_t>(c - 256 + 3);
        int p = p_.Decode(in);
        if (p < 0) return DecodeStatus::kDamaged;
        uint32_t dist = static_cast<uint32_t>(p);
        // Symbols 0 and 1 are the distance itself; 5 means 16 plus four more bits, 16..31, so the
        // copy starts 17..32 bytes back.
        if (p > 1) dist = (1u << (p - 1)) + in.Get(p - 1);
        w.Copy(dist + 1, len);
      }
      if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
      if (!w.MaybeFlush()) return DecodeStatus::kStopped;
    }
    return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
  }

 private:
  bool ReadPtLen(BitIn& in, int nn, int nbit, int special, Huffman* h) {
    uint8_t lens[kNT] = {};
    int n = static_cast<int>(in.Get(nbit));
    // A count of 0 means the block uses a single symbol, which then costs no bits to decode.
    if (n == 0) {
      int c = static_cast<int>(in.Get(nbit));
      if (c >= nn) return false;
      h->SetSingle(c);
      return true;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
      in.Refill();
      int c = static_cast<int>(in.Peek16() >> 13);
      in.Skip(3);
      // Lengths from 7 up go on in unary: bits 111 then 110 give 9.
      if (c == 7) {
        while (in.Get(1)) {
          if (++c > 16) return false;
        }
      }
      lens[i++] = static_cast<uint8_t>(c);
      // For t_ a 2-bit count of further zero lengths follows the third one; the -1 passed for p_
      // never matches i.
      if (i == special) {
        int z = static_cast<int>(in.Get(2));
        while (z-- > 0 && i < nn) lens[i++] = 0;
      }
      if (in.Exhausted()) return false;
    }
    return h->Build(lens, nn);
  }

  bool ReadCLen(BitIn& in) {
    uint8_t lens[kNC] = {};
    int n = static_cast<int>(in.Get(kCBits));
    if (n == 0) {
      int c = static_cast<int>(in.Get(kCBits));
      if (c >= kNC) return false;
      c_.SetSingle(c);
      return true;
    }
    if (n > kNC) return false;
    int i = 0;
    while (i < n) {
      int c = t_.Decode(in);
      if (c < 0) return false;
      if (c <= 2) {
        // Symbols 0 to 2 stand for runs of unused codes: one, 3..18, or 20 and more. Higher ones
        // are a length plus 2, so 3 means 1 bit.
        int run = c == 0 ? 1 : c == 1 ? static_cast<int>(in.Get(4)) + 3 : static_cast<int>(in.Get(kCBits)) + 20;
        // As n is at most kNC, this check also keeps i inside lens.
        if (i + run > n) return false;
        i += run;  // lens are already 0
      } else {
        lens[i++] = static_cast<uint8_t>(c - 2);
      }
      if (in.Exhausted()) return false;
    }
    return c_.Build(lens, kNC);
  }

  int np_, pbit_;
  Huffman t_, c_, p_;
};

}  // namespace

DecodeStatus DecodeStatic(int np, int pbit, BitIn& in, Window& w) {
  auto d = std::make_unique<StaticDecoder>(np, pbit);
  return d->Run(in, w);
}

}  // namespace lzh::decode
