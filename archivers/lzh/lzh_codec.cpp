/*
 * Chooses the decoder for a member's method and passes back how it ended. Stored members and
 * folders are settled in the first switch, as they need no bit input or window, and an empty
 * member of another supported method succeeds before anything is read. The rest share one bit
 * input, limited to the packed size, and one window that counts down the output still due.
 */
#include "archivers/lzh/lzh_codec.h"

#include <algorithm>
#include <memory>

#include "archivers/common/scratch.h"
#include "archivers/lzh/lzh_decode_larc.h"
#include "archivers/lzh/lzh_decode_lh1.h"
#include "archivers/lzh/lzh_decode_static.h"

namespace lzh {

namespace {

DecodeStatus DecodeStored(const ReadFn& read, uint64_t packed, uint64_t original, const WriteFn& write) {
  if (packed < original) return DecodeStatus::kDamaged;
  arc::Scratch buf(1 << 16);
  uint64_t left = original;
  while (left) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), left));
    int64_t got = read(buf.get(), want);
    if (got < 0) return DecodeStatus::kReadError;
    if (got == 0) return DecodeStatus::kDamaged;
    if (!write(buf.get(), static_cast<size_t>(got))) return DecodeStatus::kStopped;
    // A read may bring less than was asked for, so only what arrived is counted.
    left -= static_cast<uint64_t>(got);
  }
  return DecodeStatus::kOk;
}

}  // namespace

DecodeStatus Decode(Method m, const ReadFn& read, uint64_t packed, uint64_t original, const WriteFn& write) {
  switch (m) {
    case Method::kLh0:
    case Method::kLz4:
      return DecodeStored(read, packed, original, write);
    case Method::kDir:
      return original == 0 ? DecodeStatus::kOk : DecodeStatus::kDamaged;
    case Method::kUnknown:
      return DecodeStatus::kUnsupported;
    default:
      break;
  }
  if (original == 0) return DecodeStatus::kOk;
  auto in = std::make_unique<decode::BitIn>(read, packed);
  decode::Window w(write, original, ' ');
  switch (m) {
    case Method::kLh1:
      return decode::DecodeLh1(*in, w);
    case Method::kLh4:
    case Method::kLh5:
      // With 14 position symbols the highest is 13, so a match reaches at most 4096 + 4095 + 1 =
      // 8192 bytes back.
      return decode::DecodeStatic(14, 4, *in, w);
    case Method::kLh6:
      return decode::DecodeStatic(16, 5, *in, w);
    case Method::kLh7:
      return decode::DecodeStatic(17, 5, *in, w);
    case Method::kLzs:
      return decode::DecodeLzs(*in, w);
    case Method::kLz5:
      return decode::DecodeLz5(*in, w);
    default:
      return DecodeStatus::kUnsupported;
  }
}

}  // namespace lzh
