// LArc's methods -lzs- and -lz5- (-lz4- is stored).
#pragma once

#include "archivers/lzh/lzh_decode_parts.h"

namespace lzh::decode {

DecodeStatus DecodeLzs(BitIn& in, Window& w);
DecodeStatus DecodeLz5(BitIn& in, Window& w);

}  // namespace lzh::decode
