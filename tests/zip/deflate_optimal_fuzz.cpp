// libFuzzer target: the optimal-parsing deflate encoder's round trip. The first byte picks where the
// input is cut into two pieces (the second primed with the first, as the writer primes them); zlib
// must inflate the joined stream back to the input exactly.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archivers/zip/deflate_optimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const size_t n = size - 1;
  const uint8_t* in = data + 1;
  const size_t cut = n * data[0] / 255;
  static zip::OptimalDeflater d;
  std::vector<uint8_t> stream, part;
  d.Deflate(nullptr, 0, in, cut, cut == n, &part);
  stream = part;
  if (cut < n) {
    d.Deflate(in, cut, in + cut, n - cut, true, &part);
    stream.insert(stream.end(), part.begin(), part.end());
  }
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) abort();
  std::vector<uint8_t> back(n + 1);
  s.next_in = stream.data();
  s.avail_in = static_cast<uInt>(stream.size());
  s.next_out = back.data();
  s.avail_out = static_cast<uInt>(back.size());
  const int rc = inflate(&s, Z_FINISH);
  if (rc != Z_STREAM_END || s.avail_in != 0 || s.total_out != n || std::memcmp(back.data(), in, n) != 0) abort();
  inflateEnd(&s);
  return 0;
}
