#include "archivers/tev/tev_policy.h"

#include <algorithm>
#include <tuple>

#include "archivers/tev/tev_format.h"

namespace arc::tev {
namespace {

constexpr int kSharedBlockLevel = 6;  // deflate level of a block shared by several files
constexpr uint64_t kCodeLeast = 4096;

std::string ExtensionKey(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return NameKey(std::string_view(name).substr(dot));
}

}  // namespace

// Machine code of one extension is ordered by file name: the builds of one program for two machines
// (x64/foo.dll, x86/foo.dll) share strings and resources, and land within one window (55 MB of Wine's
// x64 and x86 DLLs came out 2.5 % smaller). Other files keep the walk's order, which keeps the files
// of one package together (by name, 24 MB of Python packages and documents came out 1.2 % larger).
bool GroupKey::operator<(const GroupKey& o) const {
  if (std::tie(kind, extension) != std::tie(o.kind, o.extension)) return std::tie(kind, extension) < std::tie(o.kind, o.extension);
  return kind == 0 && base < o.base;
}

// Machine code first (so that it fills blocks of its own, which get the x86 filter), then by
// extension, in the order of the walk within one extension, so that alike files share the encoder's
// window. (Sorting by file name within an extension, as 7-Zip does, made 34,000 files of /usr/share
// 0.2 % larger: the walk keeps the files of one package together.)
GroupKey GroupOf(const std::string& name) {
  static const char* const kCode[] = {".exe", ".dll", ".sys", ".ocx", ".cpl", ".drv", ".scr", ".efi", ".so"};
  GroupKey k;
  const size_t slash = name.rfind('/');
  const std::string base = NameKey(std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1));
  k.extension = ExtensionKey(name);
  if (base.find(".so.") != std::string::npos) k.extension = ".so";
  k.kind = 1;
  for (const char* code : kCode) {
    if (k.extension == code) k.kind = 0;
  }
  k.base = base;
  return k;
}

// Programs of Unix have no extension, or a version for one (python3.11): their first bytes tell (the
// ELF files of /usr/bin are a sixth of the mixed folder, and were left in blocks without the filter
// among texts).
bool MayBeUnnamedCode(const GroupKey& key, uint64_t size) {
  const std::string& ext = key.extension;
  const bool versioned = ext.size() > 1 && ext.find_first_not_of("0123456789", 1) == std::string::npos;
  return key.kind != 0 && (ext.empty() || versioned) && size >= kCodeLeast;
}

uint32_t BlockSizeFor(uint64_t new_bytes, uint64_t) {
  // Each block starts with an empty dictionary, which costs the most where files are small and alike:
  // 24 MB of small files (16 MB once copies are out) came out 5 % larger in two blocks than in one,
  // 100 MB of one tar 2 % larger in four than in two. So blocks are as large as the format allows,
  // cut evenly: a block of 64 MiB gets match finder threads on spare cores, so that one block on two
  // cores takes no longer than 7-Zip's one stream there.
  constexpr uint64_t kStep = 64u << 10;
  const uint64_t count = std::max<uint64_t>(1, (new_bytes + kMaxBlockSize - 1) / kMaxBlockSize);
  uint64_t size = (new_bytes + count - 1) / count;
  size = (size + kStep - 1) / kStep * kStep;
  return static_cast<uint32_t>(std::clamp<uint64_t>(size, kStep, kMaxBlockSize));
}

BlockPlan PlanBlock(const BlockCodec& base, bool x86_filter, uint64_t code_bytes, size_t raw_size, size_t files) {
  BlockPlan plan;
  plan.codec = base;
  // The filter pays on machine code and costs next to nothing on text and compressed data (it
  // changes only E8/E9 followed by a 00 or FF three bytes on): an eighth of code is enough. (The
  // mixed folder's block of 7.6 MB of libraries among 25 MB of documents came out 0.7 % smaller with
  // it.)
  const bool code = base.method == kLzma && code_bytes * 8 >= raw_size;
  plan.filter = code && x86_filter;
  // Deflate (version 1.0 archives): a block shared by several files is already helped by their
  // shared window, level 6 gives within half a percent of level 9's size there at half its time.
  if (files > 1) plan.codec.deflate_level = std::min(plan.codec.deflate_level, kSharedBlockLevel);
  if (!code && plan.codec.plain_lc4_pb0) {
    plan.codec.lzma.lc = 4;
    plan.codec.lzma.pb = 0;
  }
  return plan;
}

}  // namespace arc::tev
