#include "archivers/tev/tev_lzma.h"

#include <algorithm>
#include <cstdlib>

#include "LzmaDec.h"
#include "LzmaEnc.h"

namespace arc::tev {
namespace {

void* SdkAlloc(void*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {SdkAlloc, SdkFree};

// The encoder calls this between its chunks of work (some tens of KiB each).
struct ProgressBridge {
  ICompressProgress vt;
  const LzmaProgress* progress;
};
SRes OnProgress(void* p, UInt64 in_size, UInt64) {
  auto* self = static_cast<ProgressBridge*>(p);
  return (*self->progress)(in_size) ? SZ_OK : SZ_ERROR_PROGRESS;
}

uint32_t DictFor(const LzmaParams& params, size_t n) {
  uint32_t dict = params.dict_size;
  if (dict > kMaxLzmaDictSize) dict = kMaxLzmaDictSize;
  // A dictionary larger than the block only costs memory.
  while (dict > (1u << 12) && dict / 2 >= n) dict /= 2;
  return dict < (1u << 12) ? (1u << 12) : dict;
}

}  // namespace

bool LzmaPropsValid(const uint8_t* props) {
  if (props[0] >= 9 * 5 * 5) return false;
  const unsigned lc = props[0] % 9, lp = (props[0] / 9) % 5;
  const uint32_t dict = static_cast<uint32_t>(props[1]) | (static_cast<uint32_t>(props[2]) << 8) |
                        (static_cast<uint32_t>(props[3]) << 16) | (static_cast<uint32_t>(props[4]) << 24);
  return lc + lp <= 4 && dict >= (1u << 12) && dict <= kMaxLzmaDictSize;
}

uint64_t LzmaEncoderMemory(const LzmaParams& params, size_t n) {
  // The match finder: a hash table of about half the dictionary and one (hash chain) or two (binary
  // tree) links per dictionary byte, 4 bytes each; the encoder's own state is about 1 MiB more.
  const uint64_t dict = DictFor(params, n);
  uint64_t hash = 1;
  while (hash < dict) hash <<= 1;
  hash = std::max<uint64_t>(hash / 2, 1u << 16);
  if (hash > (1u << 24)) hash /= 2;
  hash += (1u << 10) + (1u << 16);
  const uint64_t sons = (params.binary_tree ? 2 : 1) * (dict + 1);
  return 4 * (hash + sons) + (2u << 20);
}

LzmaResult LzmaEncodeBlock(const uint8_t* raw, size_t n, const LzmaParams& params, const LzmaProgress& progress,
                           std::string* out) {
  out->clear();
  if (n <= kLzmaPropsSize + 1) return LzmaResult::kNotSmaller;
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = params.level;
  props.dictSize = DictFor(params, n);
  props.lc = params.lc;
  props.lp = params.lp;
  props.pb = params.pb;
  props.fb = params.fast_bytes;
  props.btMode = params.binary_tree ? 1 : 0;
  props.numHashBytes = 4;
  if (params.match_cycles != 0) props.mc = params.match_cycles;
  props.numThreads = 1;
  props.writeEndMark = 1;
  LzmaEncProps_Normalize(&props);

  // Only a result smaller than the raw bytes is worth keeping: give the encoder exactly that room.
  out->resize(n - 1);
  SizeT props_size = kLzmaPropsSize;
  SizeT dest_len = n - 1 - kLzmaPropsSize;
  ProgressBridge bridge{{OnProgress}, &progress};
  SRes rc = LzmaEncode(reinterpret_cast<Byte*>(out->data()) + kLzmaPropsSize, &dest_len, raw, n, &props,
                       reinterpret_cast<Byte*>(out->data()), &props_size, 1, progress ? &bridge.vt : nullptr,
                       &g_alloc, &g_alloc);
  if (rc == SZ_OK && props_size == kLzmaPropsSize) {
    out->resize(kLzmaPropsSize + dest_len);
    out->shrink_to_fit();  // blocks wait for their turn to be written: keep only what they need
    return LzmaResult::kOk;
  }
  out->clear();
  out->shrink_to_fit();
  if (rc == SZ_ERROR_PROGRESS) return LzmaResult::kStopped;
  if (rc == SZ_ERROR_MEM) return LzmaResult::kNoMemory;
  return LzmaResult::kNotSmaller;
}

bool LzmaDecodeBlock(const uint8_t* stored, size_t stored_size, uint8_t* raw, size_t raw_size) {
  if (stored_size < kLzmaPropsSize || !LzmaPropsValid(stored)) return false;
  SizeT dest_len = raw_size;
  SizeT src_len = stored_size - kLzmaPropsSize;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  SRes rc = LzmaDecode(raw, &dest_len, stored + kLzmaPropsSize, &src_len, stored, kLzmaPropsSize,
                       LZMA_FINISH_END, &status, &g_alloc);
  return rc == SZ_OK && status == LZMA_STATUS_FINISHED_WITH_MARK && dest_len == raw_size &&
         src_len == stored_size - kLzmaPropsSize;
}

}  // namespace arc::tev
