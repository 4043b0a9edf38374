// The filters of 7z folders and xz blocks, decoding, as byte sources: x86 BCJ, BCJ2 (x86 code with
// its calls and jumps in streams of their own) and Delta.
#pragma once

#include <cstdint>
#include <memory>

#include "archivers/common/byte_source.h"

namespace sevenzip {

std::unique_ptr<arc::ByteSource> MakeX86Source(arc::ByteSource* in);
// distance: 1..256 (the properties byte plus one).
std::unique_ptr<arc::ByteSource> MakeDeltaSource(arc::ByteSource* in, unsigned distance);
// BCJ2's four inputs: the main stream, the calls, the jumps and the range coder's stream; exactly
// out_size bytes come out (streams that end early: kErrDamaged).
std::unique_ptr<arc::ByteSource> MakeBcj2Source(arc::ByteSource* main, arc::ByteSource* calls,
                                                arc::ByteSource* jumps, arc::ByteSource* rc, uint64_t out_size);

}  // namespace sevenzip
