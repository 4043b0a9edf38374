#include "archivers/sevenzip/xz_source.h"

#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "archivers/common/byte_order.h"
#include "archivers/common/errors.h"
#include "archivers/common/parallel.h"
#include "archivers/common/sha256.h"
#include "archivers/sevenzip/filter_sources.h"
#include "archivers/sevenzip/lzma_sources.h"

namespace sevenzip {
namespace {

constexpr uint8_t kFooterMagic[2] = {'Y', 'Z'};
constexpr unsigned kCheckNone = 0, kCheckCrc32 = 1, kCheckCrc64 = 4, kCheckSha256 = 10;

size_t CheckSize(unsigned id) {
  static const uint8_t kSizes[16] = {0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64};
  return kSizes[id & 15];
}

uint64_t Crc64(uint64_t crc, const uint8_t* p, size_t n) {
  static const std::vector<uint64_t> table = [] {
    std::vector<uint64_t> t(256);
    for (uint64_t i = 0; i < 256; ++i) {
      uint64_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// A block's check over its uncompressed bytes.
class Check {
 public:
  explicit Check(unsigned id) : id_(id) {}
  void Update(const uint8_t* p, size_t n) {
    if (id_ == kCheckCrc32) crc32_ = static_cast<uint32_t>(crc32(crc32_, p, static_cast<uInt>(n)));
    else if (id_ == kCheckCrc64) crc64_ = Crc64(crc64_, p, n);
    else if (id_ == kCheckSha256) sha_.Update(p, n);
  }
  // Compares with the stored bytes; checks this reader does not compute pass unchecked.
  bool Matches(const uint8_t* stored) {
    if (id_ == kCheckCrc32) return arc::Get32(stored) == crc32_;
    if (id_ == kCheckCrc64) {
      uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | stored[i];
      return v == crc64_;
    }
    if (id_ == kCheckSha256) {
      const std::array<uint8_t, 32> d = sha_.Final();
      return std::memcmp(d.data(), stored, 32) == 0;
    }
    return true;
  }

 private:
  unsigned id_;
  uint32_t crc32_ = 0;
  uint64_t crc64_ = 0;
  arc::Sha256 sha_;
};

std::string Hex(uint64_t id) {
  char b[24];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(id));
  return b;
}

std::string FilterName(uint64_t id) {
  switch (id) {
    case 0x03: return "Delta";
    case 0x04: return "BCJ";
    case 0x05: return "PPC";
    case 0x06: return "IA64";
    case 0x07: return "ARM";
    case 0x08: return "ARMT";
    case 0x09: return "SPARC";
    case 0x0A: return "ARM64";
    case 0x0B: return "RISCV";
    case 0x21: return "LZMA2";
    default: return Hex(id);
  }
}


// The container's bytes: what an LZMA2 decoder read past its block is given back and read first.
class Input {
 public:
  explicit Input(arc::ByteSource* in) : in_(in) {}
  size_t Read(void* data, size_t size) {
    if (!back_.empty()) {
      const size_t n = std::min(size, back_.size());
      std::memcpy(data, back_.data(), n);
      back_.erase(0, n);
      count_ += n;
      return n;
    }
    const size_t n = in_->Read(data, size);
    count_ += n;
    return n;
  }
  // Exactly n bytes; false at the end (error() tells whether the source failed).
  bool Exact(void* data, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (n > 0) {
      const size_t k = Read(p, n);
      if (k == 0) return false;
      p += k;
      n -= k;
    }
    return true;
  }
  // Up to n bytes, fewer only at the end.
  size_t ReadUpTo(void* data, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(data);
    size_t got = 0;
    while (got < n) {
      const size_t k = Read(p + got, n - got);
      if (k == 0) break;
      got += k;
    }
    return got;
  }
  void GiveBack(const std::string& bytes) {
    back_.insert(0, bytes);
    count_ -= bytes.size();
  }
  int error() const { return in_->Error(); }
  uint64_t count() const { return count_; }

 private:
  arc::ByteSource* in_;
  std::string back_;
  uint64_t count_ = 0;
};

// Reads a variable-length integer from `read` (one byte per call); the shortest form only.
template <typename ByteFn>
bool ReadVli(ByteFn&& byte, uint64_t* v) {
  *v = 0;
  for (int i = 0; i < 9; ++i) {
    uint8_t b;
    if (!byte(&b)) return false;
    *v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return !(i > 0 && b == 0);
  }
  return false;
}

// A block's compressed bytes for its LZMA2 decoder, at most the size its header declares.
class BlockData : public arc::ByteSource {
 public:
  BlockData(Input* in, uint64_t limit) : in_(in), left_(limit) {}
  size_t Read(void* data, size_t size) override {
    const size_t n = in_->Read(data, static_cast<size_t>(std::min<uint64_t>(size, left_)));
    left_ -= n;
    return n;
  }
  int Error() const override { return in_->error() ? arc::kErrRead : 0; }

 private:
  Input* in_;
  uint64_t left_;
};

struct Block {
  explicit Block(unsigned check_id) : check(check_id) {}
  std::unique_ptr<BlockData> data;
  std::vector<std::unique_ptr<arc::ByteSource>> chain;
  arc::ByteSource* lzma2 = nullptr;
  arc::ByteSource* out = nullptr;
  Check check;
  uint64_t header_size = 0, start = 0;  // start: the container's count where the data begins
  uint64_t compressed = UINT64_MAX, uncompressed = UINT64_MAX, produced = 0;
};

// What a block header says of its sizes (UINT64_MAX: not given); false when it is malformed.
struct BlockSizes {
  uint64_t compressed = UINT64_MAX, uncompressed = UINT64_MAX;
};

bool PeekBlockSizes(const uint8_t* h, size_t header_size, BlockSizes* out) {
  if (crc32(0, h, static_cast<uInt>(header_size - 4)) != arc::Get32(h + header_size - 4)) return false;
  size_t pos = 2;
  const size_t end = header_size - 4;
  auto byte = [&](uint8_t* b) {
    if (pos >= end) return false;
    *b = h[pos++];
    return true;
  };
  if ((h[1] & 0x40) && !ReadVli(byte, &out->compressed)) return false;
  if ((h[1] & 0x80) && !ReadVli(byte, &out->uncompressed)) return false;
  return true;
}

// Reads the block header whose size byte was read and builds its decoders reading from `in`.
// kOk, kErrDamaged, kErrUnsupported (*method names the filter), kErrLimit, kErrInternal.
int OpenBlock(Input& in, uint8_t size_byte, unsigned check_id, uint64_t memory_limit, std::unique_ptr<Block>* out,
              std::string* method) {
  const size_t header_size = (size_byte + 1u) * 4u;
  std::vector<uint8_t> h(header_size);
  h[0] = size_byte;
  if (!in.Exact(h.data() + 1, header_size - 1)) return arc::kErrDamaged;
  if (crc32(0, h.data(), static_cast<uInt>(header_size - 4)) != arc::Get32(h.data() + header_size - 4))
    return arc::kErrDamaged;
  size_t pos = 2;
  const size_t end = header_size - 4;
  auto byte = [&](uint8_t* b) {
    if (pos >= end) return false;
    *b = h[pos++];
    return true;
  };
  const uint8_t flags = h[1];
  if (flags & 0x3C) return arc::kErrUnsupported;  // reserved bits: a newer format
  auto block = std::make_unique<Block>(check_id);
  block->header_size = header_size;
  if ((flags & 0x40) && (!ReadVli(byte, &block->compressed) || block->compressed == 0)) return arc::kErrDamaged;
  if ((flags & 0x80) && !ReadVli(byte, &block->uncompressed)) return arc::kErrDamaged;
  const unsigned filters = (flags & 3) + 1u;
  struct Filter {
    uint64_t id;
    std::string props;
  };
  std::vector<Filter> list;
  for (unsigned f = 0; f < filters; ++f) {
    Filter fl;
    uint64_t props_size;
    if (!ReadVli(byte, &fl.id) || !ReadVli(byte, &props_size) || props_size > end - pos) return arc::kErrDamaged;
    fl.props.assign(reinterpret_cast<const char*>(h.data() + pos), static_cast<size_t>(props_size));
    pos += static_cast<size_t>(props_size);
    list.push_back(std::move(fl));
  }
  for (; pos < end; ++pos)
    if (h[pos] != 0) return arc::kErrDamaged;
  // The last filter is LZMA2; before it x86 BCJ (start offset 0) and Delta.
  for (size_t f = 0; f < list.size(); ++f) {
    const Filter& fl = list[f];
    const bool last = f + 1 == list.size();
    const bool x86 = fl.id == 0x04 && (fl.props.empty() || (fl.props.size() == 4 &&
                                                            arc::Get32(reinterpret_cast<const uint8_t*>(fl.props.data())) == 0));
    const bool ok = last ? fl.id == 0x21 : x86 || (fl.id == 0x03 && fl.props.size() == 1);
    if (!ok) {
      *method = FilterName(fl.id);
      return arc::kErrUnsupported;
    }
  }
  block->data = std::make_unique<BlockData>(&in, block->compressed);
  std::unique_ptr<arc::ByteSource> lz;
  const Filter& l2 = list.back();
  int rc = CreateLzma2Source(block->data.get(), reinterpret_cast<const uint8_t*>(l2.props.data()), l2.props.size(),
                             block->uncompressed == UINT64_MAX ? kUnknownSize : block->uncompressed, memory_limit,
                             &lz);
  if (rc != arc::kOk) return rc;
  block->lzma2 = lz.get();
  arc::ByteSource* top = lz.get();
  block->chain.push_back(std::move(lz));
  for (size_t f = list.size() - 1; f-- > 0;) {
    std::unique_ptr<arc::ByteSource> next =
        list[f].id == 0x04 ? MakeX86Source(top) : MakeDeltaSource(top, static_cast<uint8_t>(list[f].props[0]) + 1u);
    top = next.get();
    block->chain.push_back(std::move(next));
  }
  block->out = top;
  block->start = in.count();
  *out = std::move(block);
  return arc::kOk;
}

// After a block's data: its padding, its check, and the sizes its header declared. *unpadded gets
// the size the index records for it.
int CloseBlock(Input& in, Block& b, unsigned check_id, uint64_t* unpadded) {
  std::string unused;
  TakeUnusedInput(b.lzma2, &unused);
  in.GiveBack(unused);
  const uint64_t compressed = in.count() - b.start;
  if ((b.compressed != UINT64_MAX && compressed != b.compressed) ||
      (b.uncompressed != UINT64_MAX && b.produced != b.uncompressed))
    return arc::kErrDamaged;
  uint8_t pad[4];
  const size_t padding = (4 - compressed % 4) % 4;
  if (!in.Exact(pad, padding)) return arc::kErrDamaged;
  for (size_t i = 0; i < padding; ++i)
    if (pad[i]) return arc::kErrDamaged;
  uint8_t stored[64];
  const size_t check_size = CheckSize(check_id);
  if (!in.Exact(stored, check_size)) return arc::kErrDamaged;
  if (!b.check.Matches(stored)) return arc::kErrCrc;
  *unpadded = b.header_size + compressed + check_size;
  return arc::kOk;
}

class SpanSource : public arc::ByteSource {
 public:
  explicit SpanSource(const std::string& d) : d_(d) {}
  size_t Read(void* data, size_t size) override {
    const size_t n = std::min(size, d_.size() - pos_);
    std::memcpy(data, d_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int Error() const override { return 0; }

 private:
  const std::string& d_;
  size_t pos_ = 0;
};

// One whole block (header, data, padding, check) decoded in memory, into exactly its declared size.
int DecodeWhole(const std::string& raw, unsigned check_id, uint64_t memory_limit, std::string* out,
                uint64_t* unpadded, std::string* method) {
  SpanSource span(raw);
  Input in(&span);
  uint8_t size_byte;
  if (!in.Exact(&size_byte, 1)) return arc::kErrDamaged;
  std::unique_ptr<Block> b;
  int rc = OpenBlock(in, size_byte, check_id, memory_limit, &b, method);
  if (rc != arc::kOk) return rc;
  out->resize(static_cast<size_t>(b->uncompressed));
  for (;;) {
    const size_t room = out->size() - b->produced;
    uint8_t spare;
    const size_t n = b->out->Read(room ? out->data() + b->produced : reinterpret_cast<char*>(&spare), room ? room : 1);
    if (n == 0) break;
    if (!room) return arc::kErrDamaged;  // more than declared
    b->check.Update(reinterpret_cast<const uint8_t*>(out->data()) + b->produced, n);
    b->produced += n;
  }
  if (b->out->Error()) return b->out->Error();
  rc = CloseBlock(in, *b, check_id, unpadded);
  if (rc == arc::kOk && in.count() != raw.size()) rc = arc::kErrDamaged;
  return rc;
}

struct BatchBlock {
  std::string raw, out, method;
  uint64_t uncompressed = 0, unpadded = 0;
  int rc = arc::kOk;
};

}  // namespace

struct XzSource::State {
  explicit State(arc::ByteSource* src) : in(src) {}
  Input in;
  std::unique_ptr<Block> block;
  bool in_stream = false, ended = false;
  unsigned check_id = 0;
  uint8_t flags[2] = {0, 0};
  uint64_t stream_start = 0;
  std::vector<std::pair<uint64_t, uint64_t>> records;  // per block: unpadded size, uncompressed size
  std::vector<BatchBlock> batch;  // blocks decoded side by side, given out in order
  size_t batch_pos = 0, out_pos = 0;
};

XzSource::XzSource(arc::ByteSource* in, uint64_t memory_limit)
    : s_(std::make_unique<State>(in)), memory_limit_(memory_limit) {}

XzSource::~XzSource() = default;

size_t XzSource::Fail(int code) {
  if (!error_) error_ = code ? code : arc::kErrDamaged;
  s_->block.reset();
  return 0;
}

// Reads the stream header at the current place. On the first stream no magic is kErrNotArchive;
// later, the end of the input ends the data (after stream padding).
bool XzSource::StartStream(bool first) {
  State& s = *s_;
  uint8_t h[12];
  // Stream padding: zero bytes in fours.
  size_t zeros = 0;
  for (;;) {
    if (!s.in.Exact(h, 1)) {
      if (s.in.error()) return Fail(arc::kErrRead), false;
      if (first) return Fail(arc::kErrNotArchive), false;
      if (zeros % 4) return Fail(arc::kErrDamaged), false;
      s.ended = true;
      return false;
    }
    if (h[0] != 0 || first) break;
    ++zeros;
  }
  if (zeros % 4) return Fail(arc::kErrDamaged), false;
  if (!s.in.Exact(h + 1, 11)) return Fail(first ? arc::kErrNotArchive : arc::kErrDamaged), false;
  if (std::memcmp(h, kXzMagic, 6) != 0) return Fail(first ? arc::kErrNotArchive : arc::kErrDamaged), false;
  if (crc32(0, h + 6, 2) != arc::Get32(h + 8) || h[6] != 0 || (h[7] & 0xF0)) return Fail(arc::kErrDamaged), false;
  s.flags[0] = h[6];
  s.flags[1] = h[7];
  s.check_id = h[7] & 0x0F;
  s.records.clear();
  s.in_stream = true;
  s.stream_start = s.in.count() - 12;
  return true;
}

// Reads a block header and builds its decoders; false at the index (then the stream is finished)
// or on an error.
bool XzSource::NextBlock() {
  State& s = *s_;
  uint8_t size_byte;
  if (!s.in.Exact(&size_byte, 1)) return Fail(s.in.error() ? arc::kErrRead : arc::kErrDamaged), false;
  if (size_byte == 0) return FinishStream();
  const int rc = OpenBlock(s.in, size_byte, s.check_id, memory_limit_, &s.block, &method_);
  if (rc != arc::kOk) return Fail(rc), false;
  return true;
}

bool XzSource::FinishBlock() {
  State& s = *s_;
  uint64_t unpadded = 0;
  const int rc = CloseBlock(s.in, *s.block, s.check_id, &unpadded);
  if (rc != arc::kOk) return Fail(rc), false;
  s.records.emplace_back(unpadded, s.block->produced);
  s.block.reset();
  return true;
}

// Reads ahead the blocks that can be decoded apart (their headers give both sizes, as those of a
// multi-threaded xz do) and decodes them side by side; false when the next block is not such a one.
bool XzSource::TryBatch() {
  State& s = *s_;
  if (threads_ < 2) return false;
  const uint64_t budget = memory_limit_ / 2;
  uint64_t used = 0;
  s.batch.clear();
  s.batch_pos = s.out_pos = 0;
  // One block per thread: a batch lasts one block's decoding, so a cancel is heard soon after it.
  while (s.batch.size() < threads_) {
    std::string raw(1, '\0');
    if (s.in.ReadUpTo(raw.data(), 1) != 1) {
      s.in.GiveBack(std::string());
      break;
    }
    if (raw[0] == 0) {  // the index
      s.in.GiveBack(raw);
      break;
    }
    const size_t header_size = (static_cast<uint8_t>(raw[0]) + 1u) * 4u;
    raw.resize(header_size);
    BlockSizes sizes;
    if (s.in.ReadUpTo(raw.data() + 1, header_size - 1) != header_size - 1 ||
        !PeekBlockSizes(reinterpret_cast<const uint8_t*>(raw.data()), header_size, &sizes) ||
        sizes.compressed == UINT64_MAX || sizes.uncompressed == UINT64_MAX || sizes.compressed > (256u << 20) ||
        sizes.uncompressed > (256u << 20)) {
      s.in.GiveBack(raw);
      break;
    }
    const uint64_t need = 2 * sizes.uncompressed + sizes.compressed;
    if (!s.batch.empty() && used + need > budget) {
      s.in.GiveBack(raw);
      break;
    }
    const size_t rest = static_cast<size_t>(sizes.compressed + (4 - sizes.compressed % 4) % 4 + CheckSize(s.check_id));
    raw.resize(header_size + rest);
    const size_t got = s.in.ReadUpTo(raw.data() + header_size, rest);
    if (got != rest) {
      raw.resize(header_size + got);
      s.in.GiveBack(raw);  // cut short: the one-by-one path names the damage
      break;
    }
    used += need;
    s.batch.emplace_back();
    s.batch.back().raw = std::move(raw);
    s.batch.back().uncompressed = sizes.uncompressed;
  }
  if (s.batch.empty()) return false;
  const unsigned check_id = s.check_id;
  const uint64_t limit = std::max<uint64_t>(memory_limit_ / std::max<size_t>(s.batch.size(), 1), 1);
  arc::ParallelFor(s.batch.size(), threads_, [&](size_t k) {
    BatchBlock& job = s.batch[k];
    job.rc = DecodeWhole(job.raw, check_id, limit, &job.out, &job.unpadded, &job.method);
    std::string().swap(job.raw);
    return true;
  });
  return true;
}

// The index (its 0 byte read already) and the footer: they must tell what the blocks were.
bool XzSource::FinishStream() {
  State& s = *s_;
  uLong crc = crc32(0, nullptr, 0);
  const uint8_t zero = 0;
  crc = crc32(crc, &zero, 1);
  uint64_t index_size = 1;
  auto byte = [&](uint8_t* b) {
    if (!s.in.Exact(b, 1)) return false;
    crc = crc32(crc, b, 1);
    ++index_size;
    return true;
  };
  uint64_t count;
  if (!ReadVli(byte, &count) || count != s.records.size()) return Fail(arc::kErrDamaged), false;
  for (const auto& r : s.records) {
    uint64_t unpadded, uncompressed;
    if (!ReadVli(byte, &unpadded) || !ReadVli(byte, &uncompressed) || unpadded != r.first || uncompressed != r.second)
      return Fail(arc::kErrDamaged), false;
  }
  while (index_size % 4) {
    uint8_t b;
    if (!byte(&b) || b != 0) return Fail(arc::kErrDamaged), false;
  }
  uint8_t tail[4 + 12];
  if (!s.in.Exact(tail, sizeof tail)) return Fail(arc::kErrDamaged), false;
  if (arc::Get32(tail) != static_cast<uint32_t>(crc)) return Fail(arc::kErrDamaged), false;
  const uint8_t* f = tail + 4;
  if (crc32(0, f + 4, 6) != arc::Get32(f) || arc::Get32(f + 4) != (index_size + 4) / 4 - 1 || f[8] != s.flags[0] ||
      f[9] != s.flags[1] || std::memcmp(f + 10, kFooterMagic, 2) != 0)
    return Fail(arc::kErrDamaged), false;
  s.in_stream = false;
  return false;
}

size_t XzSource::Read(void* data, size_t size) {
  State& s = *s_;
  if (error_ || size == 0) return 0;
  while (!s.ended) {
    if (!s.in_stream) {
      if (!StartStream(s.records.empty() && s.stream_start == 0 && s.in.count() == 0)) {
        if (error_) return 0;
        continue;
      }
    }
    if (s.batch_pos < s.batch.size()) {
      BatchBlock& job = s.batch[s.batch_pos];
      if (job.rc != arc::kOk) {
        if (job.rc == arc::kErrUnsupported) method_ = job.method;
        return Fail(job.rc);
      }
      if (s.out_pos < job.out.size()) {
        const size_t n = std::min(size, job.out.size() - s.out_pos);
        std::memcpy(data, job.out.data() + s.out_pos, n);
        s.out_pos += n;
        return n;
      }
      s.records.emplace_back(job.unpadded, job.out.size());
      std::string().swap(job.out);
      ++s.batch_pos;
      s.out_pos = 0;
      continue;
    }
    if (!s.block && TryBatch()) continue;
    if (!s.block) {
      if (!NextBlock()) {
        if (error_) return 0;
        continue;  // the stream ended: another may follow
      }
    }
    Block& b = *s.block;
    size_t n = b.out->Read(data, size);
    if (n == 0) {
      if (b.out->Error()) return Fail(b.out->Error());
      if (!FinishBlock()) return 0;
      continue;
    }
    b.check.Update(static_cast<const uint8_t*>(data), n);
    b.produced += n;
    return n;
  }
  return 0;
}

}  // namespace sevenzip
