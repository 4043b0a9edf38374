// The x86 branch filter (BCJ) of 7z, xz and TEV blocks: relative targets of CALL (E8) and JMP (E9)
// in x86 and x64 machine code become absolute before compression, so that calls of one function,
// spread over the code, repeat the same four bytes. Positions count from the stream's first byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arc {

// The filter over a stream given in pieces: Process converts what it can of `data` (which starts
// at stream position `start`) and returns how many bytes are final; the rest (at most four bytes,
// an opcode whose operand may go on in the next piece) must be given again at the front of the next
// call. At the stream's end those last bytes stay as they are.
class X86Converter {
 public:
  explicit X86Converter(bool encode) : encode_(encode) {}
  size_t Process(uint8_t* data, size_t n, uint64_t start);

 private:
  bool encode_;
  unsigned recent_ = 0;  // bit k: the byte k + 1 places before the last E8/E9 was one left alone
  uint64_t last_ = 0;    // stream position of the last E8/E9 looked at
  bool seen_ = false;
};

// Converts a whole block of n bytes in place; encode (before compression) or decode (after).
// Decoding what was encoded gives the bytes back; the last four bytes are never changed.
void X86Filter(uint8_t* data, size_t n, bool encode);

// True when the first bytes of a file show a PE image (exe, dll) or an ELF executable or shared
// library for x86 or x64: the data whose blocks get the filter. `n` may be short.
bool IsX86Code(const uint8_t* head, size_t n);
inline constexpr size_t kCodeHeadSize = 1024;  // bytes of a file's start IsX86Code looks at

}  // namespace arc
