/*
 * Decodes -lh1- with a code tree that changes after each symbol, so no code table is stored in the
 * data. Run walks from the root to a leaf, lets Update count that symbol, then writes a literal or
 * copies a match. Nodes are kept in ascending order of frequency, siblings side by side, and
 * Update and Reconstruct must both preserve this. The tree has to change in step with the
 * encoder's, or every later code would be misread.
 */
#include "archivers/lzh/lzh_decode_lh1.h"

#include <memory>

namespace lzh::decode {

namespace {

// -lh1-: adaptive Huffman codes for literals and lengths (314 symbols, lengths 3..60), and a fixed
// code for the upper six bits of the 12-bit position.
class DynamicDecoder {
 public:
  static constexpr int kChars = 314;
  static constexpr int kT = kChars * 2 - 1;
  static constexpr int kR = kT - 1;
  static constexpr uint16_t kMaxFreq = 0x8000;

  DynamicDecoder() {
    for (int i = 0; i < kChars; i++) {
      freq_[i] = 1;
      // A son_ value of kT or more is a leaf holding symbol + kT; a smaller one is the index of
      // the first of two adjacent children.
      son_[i] = static_cast<int16_t>(i + kT);
      prnt_[i + kT] = static_cast<int16_t>(i);
    }
    int i = 0, j = kChars;
    while (j <= kR) {
      freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      son_[j] = static_cast<int16_t>(i);
      prnt_[i] = prnt_[i + 1] = static_cast<int16_t>(j);
      i += 2;
      j++;
    }
    // This sentinel stops the upward scan in Update at the end of the array, and the root's parent
    // 0 ends its climb.
    freq_[kT] = 0xFFFF;
    prnt_[kR] = 0;
    uint8_t lens[64];
    int k = 0;
    // One code of 3 bits, three of 4, and so on: 64 codes that fill the code space exactly.
    const int per_len[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
    for (int l = 3; l <= 8; l++)
      for (int c = 0; c < per_len[l]; c++) lens[k++] = static_cast<uint8_t>(l);
    pos_.Build(lens, 64);
  }

  DecodeStatus Run(BitIn& in, Window& w) {
    while (!w.done()) {
      int c = son_[kR];
      while (c < kT) {
        c = son_[c + static_cast<int>(in.Get(1))];
      }
      c -= kT;
      Update(c);
      if (c < 256) {
        w.Put(static_cast<uint8_t>(c));
      } else {
        uint32_t len = static_cast<uint32_t>(c - 256 + 3);
        int hi = pos_.Decode(in);
        if (hi < 0) return DecodeStatus::kDamaged;
        uint32_t p = (static_cast<uint32_t>(hi) << 6) | in.Get(6);
        w.Copy(p + 1, len);
      }
      if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
      if (!w.MaybeFlush()) return DecodeStatus::kStopped;
    }
    return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
  }

 private:
  void Reconstruct() {
    int j = 0;
    for (int i = 0; i < kT; i++) {
      if (son_[i] >= kT) {
        // Rounding up keeps a frequency of 1 at 1, so no leaf drops to zero.
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
        son_[j] = son_[i];
        j++;
      }
    }
    // Each new parent goes in behind the nodes whose frequency is not greater than its own, which
    // keeps the array sorted while pairs are still being taken from its front.
    for (int i = 0, k = kChars; k < kT; i += 2, k++) {
      uint16_t f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      freq_[k] = f;
      int l = k - 1;
      while (f < freq_[l]) l--;
      l++;
      std::memmove(&freq_[l + 1], &freq_[l], static_cast<size_t>(k - l) * sizeof(freq_[0]));
      freq_[l] = f;
      std::memmove(&son_[l + 1], &son_[l], static_cast<size_t>(k - l) * sizeof(son_[0]));
      son_[l] = static_cast<int16_t>(i);
    }
    for (int i = 0; i < kT; i++) {
      int k = son_[i];
      if (k >= kT) {
        prnt_[k] = static_cast<int16_t>(i);
      } else {
        prnt_[k] = prnt_[k + 1] = static_cast<int16_t>(i);
      }
    }
  }

  void Update(int c) {
    // The root starts at 314 and gains 1 per symbol, so the first rebuild comes after 32454
    // symbols.
    if (freq_[kR] == kMaxFreq) Reconstruct();
    c = prnt_[c + kT];
    do {
      uint16_t k = ++freq_[c];
      int l = c + 1;
      // The raised node trades places with the last node of lower frequency: in 5, 5, 5, 8 raising
      // the first gives 5, 5, 6, 8. The subtrees move along, so their parent links are set again.
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        l--;
        freq_[c] = freq_[l];
        freq_[l] = k;
        int i = son_[c];
        prnt_[i] = static_cast<int16_t>(l);
        if (i < kT) prnt_[i + 1] = static_cast<int16_t>(l);
        int j = son_[l];
        son_[l] = static_cast<int16_t>(i);
        prnt_[j] = static_cast<int16_t>(c);
        if (j < kT) prnt_[j + 1] = static_cast<int16_t>(c);
        son_[c] = static_cast<int16_t>(j);
        c = l;
      }
      c = prnt_[c];
    } while (c != 0);
  }

  uint16_t freq_[kT + 1];
  int16_t prnt_[kT + kChars];
  int16_t son_[kT];
  Huffman pos_;
};

}  // namespace

DecodeStatus DecodeLh1(BitIn& in, Window& w) {
  auto d = std::make_unique<DynamicDecoder>();
  return d->Run(in, w);
}

}  // namespace lzh::decode
