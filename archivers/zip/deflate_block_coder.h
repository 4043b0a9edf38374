// Deflate's blocks from a parsed symbol stream: the symbols' codes and extra bits, what a block costs
// as stored, fixed or dynamic Huffman (with its tables chosen for the block), and the bits written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip {

// One parsed symbol: a literal byte (dist 0) or a match of len 3..258 at dist 1..32768.
struct DeflateSymbol {
  uint16_t len;  // the byte for a literal
  uint16_t dist;
};

inline constexpr int kLitLenSymbols = 286;  // 0..255 bytes, 256 end of block, 257..285 lengths
inline constexpr int kDistSymbols = 30;

int LengthSymbol(int len);  // 257..285
int LengthExtraBits(int len);
int DistSymbol(int dist);  // 0..29
int DistExtraBits(int sym);

struct SymbolCounts {
  uint32_t litlen[kLitLenSymbols] = {};
  uint32_t dist[kDistSymbols] = {};
  uint64_t extra_bits = 0;  // of the lengths and distances, whatever the tables
  uint64_t bytes = 0;       // input bytes the symbols stand for

  void Add(const DeflateSymbol& s);
  void Add(const SymbolCounts& o);
};

enum class BlockType { kStored, kFixed, kDynamic };

// The block's cost in bits as the cheapest of the three types (the stored form's padding taken as
// four bits), and which it is.
uint64_t BlockBits(const SymbolCounts& c, BlockType* type = nullptr);

// LSB-first bit output, as deflate writes.
class DeflateBitWriter {
 public:
  explicit DeflateBitWriter(std::vector<uint8_t>* out) : out_(out) {}
  void Put(uint32_t value, int n) {
    acc_ |= uint64_t{value} << bits_;
    bits_ += n;
    while (bits_ >= 8) {
      out_->push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  int PendingBits() const { return bits_; }
  void AlignToByte() {
    if (bits_) Put(0, 8 - bits_);
  }
  std::vector<uint8_t>* out() { return out_; }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// Writes one block of `type` holding syms[0, n), which stand for bytes[0, c.bytes) of the input
// (the stored form writes those; a stored block over 65,535 bytes becomes several).
void WriteBlock(DeflateBitWriter* w, BlockType type, const SymbolCounts& c, const DeflateSymbol* syms, size_t n,
                const uint8_t* bytes, bool final_block);

}  // namespace zip
