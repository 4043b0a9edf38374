// libFuzzer target: the tar reader on arbitrary bytes, straight or through the gzip or bzip2 decoder
// (the first byte picks which). Every entry is read to its end; what matters is that any input ends
// in a result code without a crash, a hang or unbounded memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "archivers/common/byte_source.h"
#include "archivers/tar/bzip2_source.h"
#include "archivers/tar/gzip_source.h"
#include "archivers/tar/tar_reader.h"

namespace {

class Bytes : public arc::ByteSource {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  size_t Read(void* p, size_t size) override {
    size = std::min(size, n_ - at_);
    std::memcpy(p, d_ + at_, size);
    at_ += size;
    return size;
  }
  int Error() const override { return 0; }

 private:
  const uint8_t* d_;
  size_t n_, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Bytes raw(data + 1, size - 1);
  std::unique_ptr<arc::ByteSource> decoder;
  if (data[0] % 3 == 1) decoder = std::make_unique<tar::GzipSource>(raw);
  if (data[0] % 3 == 2) decoder = std::make_unique<tar::Bzip2Source>(raw);
  arc::ByteSource& src = decoder ? *decoder : raw;
  tar::Limits limits;
  limits.max_meta = 1 << 16;
  tar::Reader reader(src, limits);
  static uint8_t buf[65536];
  uint64_t out = 0;
  for (int i = 0; i < 1000; ++i) {
    tar::Entry e;
    bool end = false;
    if (reader.Next(&e, &end) != 0 || end) break;
    size_t got;
    do {
      if (reader.Read(buf, sizeof buf, &got) != 0) return 0;
      out += got;
    } while (got > 0 && out < (64u << 20));
  }
  return 0;
}
