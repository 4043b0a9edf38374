// Fuzz target of the 7z reader: the signature header, the header (plain or encoded), and every
// folder decoded through its coders (password "pw"); an input with the xz magic goes through the
// xz container instead. Output goes nowhere; what matters is that any input ends in a result code
// without a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "archivers/common/errors.h"
#include "archivers/sevenzip/sz_archive.h"
#include "archivers/sevenzip/sz_folder.h"
#include "archivers/sevenzip/xz_source.h"

namespace {

constexpr uint64_t kMemory = 64u << 20, kMaxOutput = 64u << 20;

// Reads a source to its end, at most kMaxOutput bytes.
void Drain(arc::ByteSource& s) {
  static uint8_t buf[64 * 1024];
  uint64_t total = 0;
  while (total < kMaxOutput) {
    const size_t n = s.Read(buf, sizeof buf);
    if (n == 0) break;
    total += n;
  }
}

class SpanSource : public arc::ByteSource {
 public:
  explicit SpanSource(std::string_view d) : d_(d) {}
  size_t Read(void* data, size_t size) override {
    const size_t n = std::min(size, d_.size());
    std::memcpy(data, d_.data(), n);
    d_.remove_prefix(n);
    return n;
  }
  int Error() const override { return 0; }

 private:
  std::string_view d_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 6 && std::memcmp(data, sevenzip::kXzMagic, 6) == 0) {
    SpanSource in(bytes);
    sevenzip::XzSource xz(&in, kMemory);
    xz.SetThreads(2);  // blocks with both sizes go the side-by-side way
    Drain(xz);
    return 0;
  }
  arc::MemorySource input(bytes);
  // Few key rounds only: a fuzzed 2^24 would spend the run on SHA-256.
  sevenzip::KeySource keys = [](const sevenzip::AesParams& p, std::array<uint8_t, 32>* key) {
    if (p.cycles_power > 6 && p.cycles_power != 0x3F) return static_cast<int>(arc::kErrPassword);
    return sevenzip::DeriveAesKey(p, "pw", key) ? static_cast<int>(arc::kOk) : static_cast<int>(arc::kErrUnsupported);
  };
  sevenzip::Header header;
  if (sevenzip::OpenArchive(input, keys, kMemory, &header).rc != arc::kOk) return 0;
  const sevenzip::StreamsInfo& s = header.streams;
  for (size_t f = 0; f < s.folders.size() && f < 16; ++f) {
    if (s.folders[f].UnpackSize() > kMaxOutput) continue;
    sevenzip::FolderDecoder dec;
    if (dec.Build(&input, s, f, keys, kMemory) != arc::kOk) continue;
    Drain(*dec.output());
  }
  return 0;
}
