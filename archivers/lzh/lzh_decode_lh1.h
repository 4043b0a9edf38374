// -lh1-: adaptive Huffman codes for literals and lengths, a fixed code for the position's upper bits.
#pragma once

#include "archivers/lzh/lzh_decode_parts.h"

namespace lzh::decode {

DecodeStatus DecodeLh1(BitIn& in, Window& w);

}  // namespace lzh::decode
