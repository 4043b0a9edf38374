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
// x64 and x86 DLLs came out 0.5 % smaller in two blocks, 2.5 % in one). Other files keep the walk's order, which keeps the files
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

uint32_t BlockSizeFor(uint64_t new_bytes, uint64_t new_files) {
  // Each block starts with an empty dictionary: where files are small, which share one window as
  // in a solid stream, 64 MiB blocks made 34,000 files of /usr/share (227 MB) 1.6 % smaller than
  // 32 MiB ones, but with 4 blocks in place of 7 they took twice the time on 15 cores. So only an
  // input that still makes 8 such blocks gets them; large files keep 32 MiB blocks.
  const bool small_files = new_files != 0 && new_bytes / new_files < (1u << 20);
  const uint64_t largest = small_files && new_bytes >= 8ull * kMaxBlockSize ? kMaxBlockSize : kDefaultBlockSize;
  // An input under four 32 MiB blocks is cut into two (of at most 64 MiB, at least 2 MiB each): an
  // even count, as two cores take two blocks at a time, and few, as each starts with an empty
  // dictionary (/usr/include, 70 MB once its copies are out, came out 0.7 % smaller in two blocks
  // than in four, in the same time on two cores; a 100 MB tar 0.4 % smaller, in 0.8 of the time on
  // two cores and 0.63 of the memory on six, its two blocks getting finder threads there). A larger
  // input gets whole blocks: cut evenly, 227 MB of small files in four blocks of 57 MiB came out
  // 0.4 % larger than in 64 MiB ones.
  constexpr uint64_t kLeast = 2u << 20, kStep = 64u << 10;
  if (new_bytes >= 4 * uint64_t{kDefaultBlockSize}) return static_cast<uint32_t>(largest);
  uint64_t size = (new_bytes + 1) / 2;
  size = (size + kStep - 1) / kStep * kStep;
  return static_cast<uint32_t>(std::max(size, kLeast));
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
