// The x86 branch filter of TEV blocks (FORMAT.md, "Block filters"): relative targets of CALL (E8)
// and JMP (E9) in x86 and x64 machine code become absolute before compression, so that calls of one
// function, spread over the code, repeat the same four bytes. The classic BCJ transform of 7-Zip and
// xz, with the position counted from the block's first byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arc::tev {

// Converts n bytes in place; encode (before compression) or decode (after). Decoding what was
// encoded gives the bytes back; the last four bytes are never changed.
void X86Filter(uint8_t* data, size_t n, bool encode);

// True when the first bytes of a file show a PE image (exe, dll) or an ELF executable or shared
// library for x86 or x64: the data whose blocks get the filter. `n` may be short.
bool IsX86Code(const uint8_t* head, size_t n);
inline constexpr size_t kCodeHeadSize = 1024;  // bytes of a file's start IsX86Code looks at

}  // namespace arc::tev
