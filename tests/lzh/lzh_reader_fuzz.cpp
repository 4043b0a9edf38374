// libFuzzer target: the LZH reader on arbitrary bytes. The first byte picks a raw method stream or
// the whole archive path (headers, every member decoded and CRC-checked). Output is bounded.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archivers/lzh/lzh_archive.h"
#include "archivers/lzh/lzh_codec.h"
#include "archivers/lzh/lzh_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const lzh::Method raw[] = {lzh::Method::kLh1, lzh::Method::kLh4, lzh::Method::kLh5, lzh::Method::kLh6,
                             lzh::Method::kLh7, lzh::Method::kLzs, lzh::Method::kLz5};
  uint8_t sel = data[0];
  if (sel < 0x40) {
    // A raw stream of one method, decoded into at most 1 MiB.
    const uint8_t* p = data + 1;
    size_t n = size - 1, pos = 0;
    uint64_t out = 0;
    lzh::Decode(
        raw[sel % 7],
        [&](uint8_t* buf, size_t want) -> int64_t {
          size_t k = want < n - pos ? want : n - pos;
          std::memcpy(buf, p + pos, k);
          pos += k;
          return static_cast<int64_t>(k);
        },
        n, 1 + (sel * 4099u) % (1u << 20), [&](const uint8_t*, size_t k) {
          out += k;
          return true;
        });
    return 0;
  }
  arc::MemorySource src(data, size);
  lzh::Archive a;
  lzh::ScanArchive(src, &a);
  lzh::TestArchive(src, nullptr, 16u << 20);
  return 0;
}
