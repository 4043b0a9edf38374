// -lh4- .. -lh7-: blocks of static Huffman codes.
#pragma once

#include "archivers/lzh/lzh_decode_parts.h"

namespace lzh::decode {

// `np`, `pbit`: the position table's size and the bits of its count (14/4, 16/5, 17/5).
DecodeStatus DecodeStatic(int np, int pbit, BitIn& in, Window& w);

}  // namespace lzh::decode
