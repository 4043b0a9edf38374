#include "archivers/sevenzip/xz_source.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "archivers/common/errors.h"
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

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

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
    if (id_ == kCheckCrc32) return Le32(stored) == crc32_;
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
  if (crc32(0, h + 6, 2) != Le32(h + 8) || h[6] != 0 || (h[7] & 0xF0)) return Fail(arc::kErrDamaged), false;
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
  const size_t header_size = (size_byte + 1u) * 4u;
  std::vector<uint8_t> h(header_size);
  h[0] = size_byte;
  if (!s.in.Exact(h.data() + 1, header_size - 1)) return Fail(arc::kErrDamaged), false;
  if (crc32(0, h.data(), static_cast<uInt>(header_size - 4)) != Le32(h.data() + header_size - 4))
    return Fail(arc::kErrDamaged), false;
  size_t pos = 2;
  const size_t end = header_size - 4;
  auto byte = [&](uint8_t* b) {
    if (pos >= end) return false;
    *b = h[pos++];
    return true;
  };
  const uint8_t flags = h[1];
  if (flags & 0x3C) return Fail(arc::kErrUnsupported), false;  // reserved bits: a newer format
  auto block = std::make_unique<Block>(s.check_id);
  block->header_size = header_size;
  if ((flags & 0x40) && (!ReadVli(byte, &block->compressed) || block->compressed == 0))
    return Fail(arc::kErrDamaged), false;
  if ((flags & 0x80) && !ReadVli(byte, &block->uncompressed)) return Fail(arc::kErrDamaged), false;
  const unsigned filters = (flags & 3) + 1u;
  struct Filter {
    uint64_t id;
    std::string props;
  };
  std::vector<Filter> list;
  for (unsigned f = 0; f < filters; ++f) {
    Filter fl;
    uint64_t props_size;
    if (!ReadVli(byte, &fl.id) || !ReadVli(byte, &props_size) || props_size > end - pos)
      return Fail(arc::kErrDamaged), false;
    fl.props.assign(reinterpret_cast<const char*>(h.data() + pos), static_cast<size_t>(props_size));
    pos += static_cast<size_t>(props_size);
    list.push_back(std::move(fl));
  }
  for (; pos < end; ++pos)
    if (h[pos] != 0) return Fail(arc::kErrDamaged), false;
  // The last filter is LZMA2; before it x86 BCJ (start offset 0) and Delta.
  for (size_t f = 0; f < list.size(); ++f) {
    const Filter& fl = list[f];
    const bool last = f + 1 == list.size();
    const bool ok = last ? fl.id == 0x21
                         : (fl.id == 0x04 && (fl.props.empty() || (fl.props.size() == 4 && Le32(reinterpret_cast<const uint8_t*>(fl.props.data())) == 0))) ||
                               (fl.id == 0x03 && fl.props.size() == 1);
    if (!ok) {
      method_ = FilterName(fl.id);
      return Fail(arc::kErrUnsupported), false;
    }
  }
  block->data = std::make_unique<BlockData>(&s.in, block->compressed);
  std::unique_ptr<arc::ByteSource> lz;
  const Filter& l2 = list.back();
  int rc = CreateLzma2Source(block->data.get(), reinterpret_cast<const uint8_t*>(l2.props.data()), l2.props.size(),
                             block->uncompressed == UINT64_MAX ? kUnknownSize : block->uncompressed, memory_limit_,
                             &lz);
  if (rc != arc::kOk) return Fail(rc), false;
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
  block->start = s.in.count();
  s.block = std::move(block);
  return true;
}

// After a block's data: its padding, its check, and the sizes its header declared.
bool XzSource::FinishBlock() {
  State& s = *s_;
  Block& b = *s.block;
  std::string unused;
  TakeUnusedInput(b.lzma2, &unused);
  s.in.GiveBack(unused);
  const uint64_t compressed = s.in.count() - b.start;
  if ((b.compressed != UINT64_MAX && compressed != b.compressed) ||
      (b.uncompressed != UINT64_MAX && b.produced != b.uncompressed))
    return Fail(arc::kErrDamaged), false;
  uint8_t pad[4];
  const size_t padding = (4 - compressed % 4) % 4;
  if (!s.in.Exact(pad, padding)) return Fail(arc::kErrDamaged), false;
  for (size_t i = 0; i < padding; ++i)
    if (pad[i]) return Fail(arc::kErrDamaged), false;
  uint8_t stored[64];
  const size_t check_size = CheckSize(s.check_id);
  if (!s.in.Exact(stored, check_size)) return Fail(arc::kErrDamaged), false;
  if (!b.check.Matches(stored)) return Fail(arc::kErrCrc), false;
  s.records.emplace_back(b.header_size + compressed + check_size, b.produced);
  s.block.reset();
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
  if (Le32(tail) != static_cast<uint32_t>(crc)) return Fail(arc::kErrDamaged), false;
  const uint8_t* f = tail + 4;
  if (crc32(0, f + 4, 6) != Le32(f) || Le32(f + 4) != (index_size + 4) / 4 - 1 || f[8] != s.flags[0] ||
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
