// The LHA compression methods: CRC-16, the decoders of -lh0-, -lh1-, -lh4- .. -lh7-, -lzs-, -lz5-,
// and the encoder of -lh5- / -lh6- / -lh7- (LZSS by near-optimal parsing, lzh_parse.h, coded in
// blocks with static Huffman trees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace lzh {

// CRC-16 as LHA uses it (polynomial 0x8005 reflected, initial value 0, no final xor).
uint16_t Crc16(uint16_t crc, const void* data, size_t n);
// The CRC of A followed by B, from crc(A), crc(B) and the length of B.
uint16_t Crc16Combine(uint16_t crc_a, uint16_t crc_b, uint64_t len_b);

enum class Method { kLh0, kLh1, kLh4, kLh5, kLh6, kLh7, kLzs, kLz5, kLz4, kDir, kUnknown };

// "-lh5-" -> kLh5 and so on (kUnknown for anything else).
Method MethodFromId(std::string_view id5);
const char* MethodId(Method m);
bool CanDecode(Method m);

// Where a decoder gets its input: returns the bytes read (0 at the end), or -1 on a read error.
using ReadFn = std::function<int64_t(uint8_t* buf, size_t n)>;
// Where decoded bytes go; returns false to stop (error or cancel).
using WriteFn = std::function<bool(const uint8_t* data, size_t n)>;

enum class DecodeStatus { kOk, kDamaged, kReadError, kStopped, kUnsupported };

// Decodes one member: `packed` bytes of input give exactly `original` bytes of output. Damaged
// input ends in kDamaged, never in a crash or a loop; memory is a few hundred KiB whatever the sizes.
DecodeStatus Decode(Method m, const ReadFn& read, uint64_t packed, uint64_t original, const WriteFn& write);

// Bits written MSB first; `bits` counts the valid bits of `bytes` (the last byte may be partial).
struct BitBlob {
  std::vector<uint8_t> bytes;
  uint64_t bits = 0;
};

// Window bits of the -lh5-/-lh6-/-lh7- encoder: 13, 15 or 16.
int DictBits(Method m);

// Encodes data[history, history + len) as a sequence of complete blocks; the `history` bytes in
// front of it (at most the window) may be referred to by matches, so a file cut into pieces and
// encoded piece by piece, each with the window before it as history, decodes as one stream. The
// result depends only on the input bytes and the method.
void EncodeSegment(Method m, const uint8_t* data, size_t history, size_t len, BitBlob* out);

// Appends bit strings and hands on whole bytes.
class BitConcat {
 public:
  explicit BitConcat(WriteFn out) : out_(std::move(out)) {}
  bool Append(const BitBlob& blob);
  bool Finish();  // pads the last byte with zero bits
  uint64_t bytes_written() const { return written_; }

 private:
  bool Emit(const uint8_t* p, size_t n);
  WriteFn out_;
  uint32_t acc_ = 0;
  int nacc_ = 0;  // pending bits in acc_ (0..7)
  uint64_t written_ = 0;
  std::vector<uint8_t> buf_;
};

}  // namespace lzh
