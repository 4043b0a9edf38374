// How the TEV writer lays out new data: the order of the files in the data stream, the size of the
// blocks it is cut into, and how each block is compressed (the x86 filter, LZMA's literal
// settings). All of it depends on the input alone, so the archive is the same at every thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archivers/tev/tev_codec.h"

namespace arc::tev {

// Where a file goes in the data stream: machine code first, then by extension (see GroupOf).
struct GroupKey {
  int kind = 1;  // 0: machine code, 1: the rest
  std::string extension;
  std::string base;  // the file's own name, folded: orders machine code within an extension
  bool operator<(const GroupKey& o) const;
};

// The group of a file by its name alone (a library named lib.so.6 counts as .so).
GroupKey GroupOf(const std::string& name);

// Files without an extension, or with one of digits only (python3.11), of this size and more are
// looked at for machine code by their first bytes (IsX86Code).
bool MayBeUnnamedCode(const GroupKey& key, uint64_t size);

// The size of the blocks `new_bytes` of data in `new_files` files are cut into: 64 MiB where the
// files are under 1 MiB on average and there are 512 MiB of them or more, else 32 MiB; half of an
// input under 128 MiB (at least 2 MiB).
uint32_t BlockSizeFor(uint64_t new_bytes, uint64_t new_files);

// How one block is compressed, given how many of its raw bytes belong to x86 machine code and how
// many files it holds: `filter` says whether the x86 filter goes before LZMA.
struct BlockPlan {
  BlockCodec codec;
  bool filter = false;
};
BlockPlan PlanBlock(const BlockCodec& base, bool x86_filter, uint64_t code_bytes, size_t raw_size, size_t files);

}  // namespace arc::tev
