#include "archivers/lzh/lzh_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "archivers/common/scratch.h"
#include "archivers/lzh/lzh_parse.h"

namespace lzh {

// ---------------------------------------------------------------------------------------------
// CRC-16

namespace {

struct CrcTables {
  uint16_t t[8][256];
  CrcTables() {
    for (int i = 0; i < 256; i++) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; k++) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
      t[0][i] = c;
    }
    for (int i = 0; i < 256; i++)
      for (int s = 1; s < 8; s++) t[s][i] = static_cast<uint16_t>((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
  }
};

const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

using Mat16 = std::array<uint16_t, 16>;  // column i: the image of bit i

uint16_t Apply(const Mat16& m, uint16_t v) {
  uint16_t r = 0;
  for (int i = 0; v; i++, v >>= 1)
    if (v & 1) r ^= m[i];
  return r;
}

Mat16 Compose(const Mat16& a, const Mat16& b) {  // a after b
  Mat16 c{};
  for (int i = 0; i < 16; i++) c[i] = Apply(a, b[i]);
  return c;
}

}  // namespace

uint16_t Crc16(uint16_t crc, const void* data, size_t n) {
  const auto& T = Tables().t;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n >= 8) {
    uint16_t a = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
    crc = static_cast<uint16_t>(T[7][a & 0xFF] ^ T[6][a >> 8] ^ T[5][p[2]] ^ T[4][p[3]] ^ T[3][p[4]] ^ T[2][p[5]] ^
                                T[1][p[6]] ^ T[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ T[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

uint16_t Crc16Combine(uint16_t crc_a, uint16_t crc_b, uint64_t len_b) {
  // The CRC is linear with initial value 0: crc(A|B) = Z^len(B) (crc(A)) xor crc(B), where Z is the
  // effect of one zero byte on the register.
  const auto& T = Tables().t;
  Mat16 z;
  for (int i = 0; i < 16; i++) {
    uint16_t c = static_cast<uint16_t>(1u << i);
    z[i] = static_cast<uint16_t>((c >> 8) ^ T[0][c & 0xFF]);
  }
  uint16_t v = crc_a;
  while (len_b) {
    if (len_b & 1) v = Apply(z, v);
    len_b >>= 1;
    if (len_b) z = Compose(z, z);
  }
  return static_cast<uint16_t>(v ^ crc_b);
}

// ---------------------------------------------------------------------------------------------
// Methods

Method MethodFromId(std::string_view id) {
  static const struct {
    const char* id;
    Method m;
  } kIds[] = {{"-lh0-", Method::kLh0}, {"-lh1-", Method::kLh1}, {"-lh4-", Method::kLh4}, {"-lh5-", Method::kLh5},
              {"-lh6-", Method::kLh6}, {"-lh7-", Method::kLh7}, {"-lzs-", Method::kLzs}, {"-lz5-", Method::kLz5},
              {"-lz4-", Method::kLz4}, {"-lhd-", Method::kDir}};
  for (const auto& e : kIds)
    if (id == e.id) return e.m;
  return Method::kUnknown;
}

const char* MethodId(Method m) {
  switch (m) {
    case Method::kLh0: return "-lh0-";
    case Method::kLh1: return "-lh1-";
    case Method::kLh4: return "-lh4-";
    case Method::kLh5: return "-lh5-";
    case Method::kLh6: return "-lh6-";
    case Method::kLh7: return "-lh7-";
    case Method::kLzs: return "-lzs-";
    case Method::kLz5: return "-lz5-";
    case Method::kLz4: return "-lz4-";
    case Method::kDir: return "-lhd-";
    default: return "?";
  }
}

bool CanDecode(Method m) { return m != Method::kUnknown; }

int DictBits(Method m) {
  switch (m) {
    case Method::kLh4: return 12;
    case Method::kLh5: return 13;
    case Method::kLh6: return 15;
    case Method::kLh7: return 16;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

constexpr int kNC = 256 + 256 - 3 + 1;  // literals and match lengths 3..256
constexpr int kNT = 19;
constexpr int kTBits = 5;
constexpr int kCBits = 9;

// MSB-first bit input over at most `packed` bytes; past the end it gives zero bits and counts them.
class BitIn {
 public:
  BitIn(const ReadFn& read, uint64_t packed) : read_(read), left_(packed) {}

  void Refill() {
    if (end_ - pos_ >= 8 && count_ <= 56) {
      // Whole bytes at once from the buffer.
      uint64_t v = 0;
      for (int k = 0; k < 8; k++) v = (v << 8) | buf_[pos_ + k];
      int take = (64 - count_) >> 3;
      int used = count_ + take * 8;  // <= 64
      uint64_t add = v >> count_;
      if (used < 64) add &= ~((uint64_t{1} << (64 - used)) - 1);
      bits_ |= add;
      count_ = used;
      pos_ += static_cast<size_t>(take);
      return;
    }
    while (count_ <= 56) {
      bits_ |= static_cast<uint64_t>(NextByte()) << (56 - count_);
      count_ += 8;
    }
  }
  uint32_t Peek16() {
    if (count_ < 16) Refill();
    return static_cast<uint32_t>(bits_ >> 48);
  }
  void Skip(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    if (count_ < n) Refill();
    uint32_t v = static_cast<uint32_t>(bits_ >> (64 - n));
    Skip(n);
    return v;
  }
  // True once the decoder has taken more than a few bytes beyond the member's end (damaged data).
  bool Exhausted() const { return static_cast<int64_t>(past_end_) * 8 - count_ > 64 || read_error_; }
  bool read_error() const { return read_error_; }

 private:
  uint8_t NextByte() {
    if (pos_ == end_) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(buf_), left_));
      int64_t got = want ? read_(buf_, want) : 0;
      if (got < 0) {
        read_error_ = true;
        got = 0;
      }
      left_ -= static_cast<uint64_t>(got);
      if (got == 0) {
        left_ = 0;
        past_end_++;
        return 0;
      }
      pos_ = 0;
      end_ = static_cast<size_t>(got);
    }
    return buf_[pos_++];
  }

  const ReadFn& read_;
  uint64_t left_;
  uint8_t buf_[1 << 15];
  size_t pos_ = 0, end_ = 0;
  uint64_t bits_ = 0;
  int count_ = 0;
  uint32_t past_end_ = 0;
  bool read_error_ = false;
};

// Canonical Huffman decoding: shorter codes are numerically smaller; within one length, symbols in
// index order (the convention of every LHA encoder).
class Huffman {
 public:
  static constexpr int kFast = 10;

  void SetSingle(int sym) {
    single_ = true;
    sym_ = sym;
  }
  bool Build(const uint8_t* lens, int n) {
    single_ = false;
    uint16_t count[17] = {};
    for (int i = 0; i < n; i++) {
      if (lens[i] > 16) return false;
      count[lens[i]]++;
    }
    count[0] = 0;
    int left = 1;
    for (int l = 1; l <= 16; l++) {
      left = (left << 1) - count[l];
      if (left < 0) return false;  // over-subscribed
    }
    int index = 0;
    for (int l = 1; l <= 16; l++) {
      count_[l] = count[l];
      offset_[l] = static_cast<uint16_t>(index);
      index += count[l];
    }
    first_[1] = 0;
    for (int l = 2; l <= 16; l++) first_[l] = (first_[l - 1] + count_[l - 1]) << 1;
    uint16_t next[17];
    for (int l = 1; l <= 16; l++) next[l] = offset_[l];
    for (int i = 0; i < n; i++)
      if (lens[i]) sorted_[next[lens[i]]++] = static_cast<uint16_t>(i);
    std::fill(std::begin(fast_), std::end(fast_), 0xFFFF);
    for (int l = 1; l <= kFast; l++) {
      for (int k = 0; k < count_[l]; k++) {
        uint32_t c = first_[l] + k;
        uint32_t lo = c << (kFast - l), hi = (c + 1) << (kFast - l);
        uint16_t e = static_cast<uint16_t>((l << 12) | sorted_[offset_[l] + k]);
        for (uint32_t x = lo; x < hi; x++) fast_[x] = e;
      }
    }
    return true;
  }
  // The next symbol, or -1 for a code that is not in the table.
  int Decode(BitIn& in) const {
    if (single_) return sym_;
    uint32_t peek = in.Peek16();
    uint16_t e = fast_[peek >> (16 - kFast)];
    if (e != 0xFFFF) {
      in.Skip(e >> 12);
      return e & 0xFFF;
    }
    for (int l = kFast + 1; l <= 16; l++) {
      uint32_t c = peek >> (16 - l);
      if (c - first_[l] < count_[l]) {
        in.Skip(l);
        return sorted_[offset_[l] + c - first_[l]];
      }
    }
    return -1;
  }

 private:
  bool single_ = true;
  int sym_ = 0;
  uint32_t first_[17] = {};
  uint16_t count_[17] = {}, offset_[17] = {};
  uint16_t sorted_[kNC] = {};
  uint16_t fast_[1 << kFast];
};

// The window: every decoder writes through it; full halves are handed on.
class Window {
 public:
  static constexpr uint32_t kSize = 1u << 17;
  static constexpr uint32_t kMask = kSize - 1;

  Window(const WriteFn& write, uint64_t original, uint8_t fill) : write_(write), left_(original) {
    mem_.Reset(kSize + 8);
    buf_ = mem_.get();
    std::memset(buf_, fill, kSize + 8);
  }
  uint8_t* data() { return buf_; }
  bool done() const { return left_ == 0; }
  uint64_t produced() const { return pos_; }

  void Put(uint8_t c) {
    buf_[pos_ & kMask] = c;
    pos_++;
    left_--;
  }
  // Copies `len` bytes from `dist` back (dist >= 1); clipped at the member's end.
  void Copy(uint32_t dist, uint32_t len) {
    if (len > left_) len = static_cast<uint32_t>(left_);
    uint64_t from = pos_ - dist;
    uint32_t d = static_cast<uint32_t>(pos_ & kMask), f = static_cast<uint32_t>(from & kMask);
    if (dist >= 8 && d + len <= kSize && f + len <= kSize) {
      // 8 bytes at a time: with dist >= 8 no chunk reads what it writes. The last chunk may write up
      // to 7 bytes past the copy: into the slack or into slots not yet written (a window ago).
      uint8_t* dp = buf_ + d;
      const uint8_t* sp = buf_ + f;
      for (uint32_t k = 0; k < len; k += 8) std::memcpy(dp + k, sp + k, 8);
    } else {
      for (uint32_t k = 0; k < len; k++) buf_[(pos_ + k) & kMask] = buf_[(from + k) & kMask];
    }
    pos_ += len;
    left_ -= len;
  }
  // Copies from an absolute position of an LArc ring (the ring being the last `ring` bytes).
  void CopyRing(uint32_t ring_pos, uint32_t ring_mask, uint32_t len) {
    if (len > left_) len = static_cast<uint32_t>(left_);
    for (uint32_t k = 0; k < len; k++) {
      uint32_t src = (ring_pos + k) & ring_mask;
      // Position in our window of the ring slot `src`: the ring slot of pos_ is ring_base_ + pos_.
      uint32_t cur = static_cast<uint32_t>((ring_base_ + pos_) & ring_mask);
      uint32_t back = (cur - src) & ring_mask;
      if (back == 0) back = ring_mask + 1;
      buf_[pos_ & kMask] = buf_[(pos_ - back) & kMask];
      pos_++;
      left_--;
    }
  }
  void SetRingBase(uint32_t base) { ring_base_ = base; }

  bool MaybeFlush() {
    if (pos_ - flushed_ >= (1u << 15)) return Flush();
    return true;
  }
  bool Flush() {
    while (flushed_ < pos_) {
      uint32_t at = static_cast<uint32_t>(flushed_ & kMask);
      uint64_t n = std::min<uint64_t>(pos_ - flushed_, kSize - at);
      if (!write_(buf_ + at, static_cast<size_t>(n))) return false;
      flushed_ += n;
    }
    return true;
  }

 private:
  const WriteFn& write_;
  arc::Scratch mem_;  // kept for the next member: a fresh one is dear under Wine
  uint8_t* buf_ = nullptr;
  uint64_t pos_ = kSize;  // starts one window in, so that "before the start" reads the fill bytes
  uint64_t flushed_ = kSize;
  uint64_t left_;
  uint32_t ring_base_ = 0;
};

// -lh4- .. -lh7-: blocks of static Huffman codes.
class StaticDecoder {
 public:
  StaticDecoder(int np, int pbit) : np_(np), pbit_(pbit) {}

  DecodeStatus Run(BitIn& in, Window& w) {
    uint32_t block_left = 0;
    while (!w.done()) {
      if (block_left == 0) {
        block_left = in.Get(16);
        if (!ReadPtLen(in, kNT, kTBits, 3, &t_) || !ReadCLen(in) || !ReadPtLen(in, np_, pbit_, -1, &p_))
          return DecodeStatus::kDamaged;
        if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
        continue;
      }
      block_left--;
      int c = c_.Decode(in);
      if (c < 0) return DecodeStatus::kDamaged;
      if (c < 256) {
        w.Put(static_cast<uint8_t>(c));
      } else {
        uint32_t len = static_cast<uint32_t>(c - 256 + 3);
        int p = p_.Decode(in);
        if (p < 0) return DecodeStatus::kDamaged;
        uint32_t dist = static_cast<uint32_t>(p);
        if (p > 1) dist = (1u << (p - 1)) + in.Get(p - 1);
        w.Copy(dist + 1, len);
      }
      if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
      if (!w.MaybeFlush()) return DecodeStatus::kStopped;
    }
    return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
  }

 private:
  bool ReadPtLen(BitIn& in, int nn, int nbit, int special, Huffman* h) {
    uint8_t lens[kNT] = {};
    int n = static_cast<int>(in.Get(nbit));
    if (n == 0) {
      int c = static_cast<int>(in.Get(nbit));
      if (c >= nn) return false;
      h->SetSingle(c);
      return true;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
      in.Refill();
      int c = static_cast<int>(in.Peek16() >> 13);
      in.Skip(3);
      if (c == 7) {
        while (in.Get(1)) {
          if (++c > 16) return false;
        }
      }
      lens[i++] = static_cast<uint8_t>(c);
      if (i == special) {
        int z = static_cast<int>(in.Get(2));
        while (z-- > 0 && i < nn) lens[i++] = 0;
      }
      if (in.Exhausted()) return false;
    }
    return h->Build(lens, nn);
  }

  bool ReadCLen(BitIn& in) {
    uint8_t lens[kNC] = {};
    int n = static_cast<int>(in.Get(kCBits));
    if (n == 0) {
      int c = static_cast<int>(in.Get(kCBits));
      if (c >= kNC) return false;
      c_.SetSingle(c);
      return true;
    }
    if (n > kNC) return false;
    int i = 0;
    while (i < n) {
      int c = t_.Decode(in);
      if (c < 0) return false;
      if (c <= 2) {
        int run = c == 0 ? 1 : c == 1 ? static_cast<int>(in.Get(4)) + 3 : static_cast<int>(in.Get(kCBits)) + 20;
        if (i + run > n) return false;
        i += run;  // lens are already 0
      } else {
        lens[i++] = static_cast<uint8_t>(c - 2);
      }
      if (in.Exhausted()) return false;
    }
    return c_.Build(lens, kNC);
  }

  int np_, pbit_;
  Huffman t_, c_, p_;
};

// -lh1-: adaptive Huffman codes for literals and lengths (314 symbols, lengths 3..60), and a fixed
// code for the upper six bits of the 12-bit position.
class DynamicDecoder {
 public:
  static constexpr int kChars = 314;
  static constexpr int kT = kChars * 2 - 1;
  static constexpr int kR = kT - 1;
  static constexpr uint16_t kMaxFreq = 0x8000;

  DynamicDecoder() {
    for (int i = 0; i < kChars; i++) {
      freq_[i] = 1;
      son_[i] = static_cast<int16_t>(i + kT);
      prnt_[i + kT] = static_cast<int16_t>(i);
    }
    int i = 0, j = kChars;
    while (j <= kR) {
      freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      son_[j] = static_cast<int16_t>(i);
      prnt_[i] = prnt_[i + 1] = static_cast<int16_t>(j);
      i += 2;
      j++;
    }
    freq_[kT] = 0xFFFF;
    prnt_[kR] = 0;
    uint8_t lens[64];
    int k = 0;
    const int per_len[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
    for (int l = 3; l <= 8; l++)
      for (int c = 0; c < per_len[l]; c++) lens[k++] = static_cast<uint8_t>(l);
    pos_.Build(lens, 64);
  }

  DecodeStatus Run(BitIn& in, Window& w) {
    while (!w.done()) {
      int c = son_[kR];
      while (c < kT) {
        c = son_[c + static_cast<int>(in.Get(1))];
      }
      c -= kT;
      Update(c);
      if (c < 256) {
        w.Put(static_cast<uint8_t>(c));
      } else {
        uint32_t len = static_cast<uint32_t>(c - 256 + 3);
        int hi = pos_.Decode(in);
        if (hi < 0) return DecodeStatus::kDamaged;
        uint32_t p = (static_cast<uint32_t>(hi) << 6) | in.Get(6);
        w.Copy(p + 1, len);
      }
      if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
      if (!w.MaybeFlush()) return DecodeStatus::kStopped;
    }
    return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
  }

 private:
  void Reconstruct() {
    int j = 0;
    for (int i = 0; i < kT; i++) {
      if (son_[i] >= kT) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
        son_[j] = son_[i];
        j++;
      }
    }
    for (int i = 0, k = kChars; k < kT; i += 2, k++) {
      uint16_t f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      freq_[k] = f;
      int l = k - 1;
      while (f < freq_[l]) l--;
      l++;
      std::memmove(&freq_[l + 1], &freq_[l], static_cast<size_t>(k - l) * sizeof(freq_[0]));
      freq_[l] = f;
      std::memmove(&son_[l + 1], &son_[l], static_cast<size_t>(k - l) * sizeof(son_[0]));
      son_[l] = static_cast<int16_t>(i);
    }
    for (int i = 0; i < kT; i++) {
      int k = son_[i];
      if (k >= kT) {
        prnt_[k] = static_cast<int16_t>(i);
      } else {
        prnt_[k] = prnt_[k + 1] = static_cast<int16_t>(i);
      }
    }
  }

  void Update(int c) {
    if (freq_[kR] == kMaxFreq) Reconstruct();
    c = prnt_[c + kT];
    do {
      uint16_t k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        l--;
        freq_[c] = freq_[l];
        freq_[l] = k;
        int i = son_[c];
        prnt_[i] = static_cast<int16_t>(l);
        if (i < kT) prnt_[i + 1] = static_cast<int16_t>(l);
        int j = son_[l];
        son_[l] = static_cast<int16_t>(i);
        prnt_[j] = static_cast<int16_t>(c);
        if (j < kT) prnt_[j + 1] = static_cast<int16_t>(c);
        son_[c] = static_cast<int16_t>(j);
        c = l;
      }
      c = prnt_[c];
    } while (c != 0);
  }

  uint16_t freq_[kT + 1];
  int16_t prnt_[kT + kChars];
  int16_t son_[kT];
  Huffman pos_;
};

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
    left -= static_cast<uint64_t>(got);
  }
  return DecodeStatus::kOk;
}

// LArc -lzs-: a 2 KiB ring, one flag bit, then an 8-bit literal or an 11-bit ring position and a
// 4-bit length (2..17).
DecodeStatus DecodeLzs(BitIn& in, Window& w) {
  constexpr uint32_t kMask = 2047;
  w.SetRingBase(static_cast<uint32_t>((2048 - 17) - (w.produced() & kMask)));
  while (!w.done()) {
    if (in.Get(1)) {
      w.Put(static_cast<uint8_t>(in.Get(8)));
    } else {
      uint32_t pos = in.Get(11);
      uint32_t len = in.Get(4) + 2;
      w.CopyRing(pos, kMask, len);
    }
    if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
    if (!w.MaybeFlush()) return DecodeStatus::kStopped;
  }
  return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
}

// LArc -lz5-: a 4 KiB ring filled with a fixed pattern, flag bytes (low bit first), literal bytes
// and two-byte references (12-bit ring position, 4-bit length 3..18).
DecodeStatus DecodeLz5(BitIn& in, Window& w) {
  constexpr uint32_t kMask = 4095;
  // The pattern goes into the ring slots 0..4095 just before the start; the first byte decoded
  // lands in slot 4096 - 18.
  uint8_t* buf = w.data();
  uint64_t start = w.produced();
  auto slot = [&](uint32_t s) -> uint8_t& {
    // ring slot s holds the byte ((4078 - s) mod 4096) positions before the start
    uint32_t back = (4078 - s) & kMask;
    if (back == 0) back = 4096;
    return buf[(start - back) & Window::kMask];
  };
  uint32_t s = 0;
  for (int i = 0; i < 256; i++)
    for (int j = 0; j < 13; j++) slot(s++) = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; i++) slot(s++) = static_cast<uint8_t>(i);
  for (int i = 0; i < 256; i++) slot(s++) = static_cast<uint8_t>(255 - i);
  for (int i = 0; i < 128; i++) slot(s++) = 0;
  while (s < 4078) slot(s++) = ' ';
  while (s < 4096) slot(s++) = 0;
  w.SetRingBase(static_cast<uint32_t>((4096 - 18) - (start & kMask)));
  while (!w.done()) {
    uint32_t flags = in.Get(8);
    for (int b = 0; b < 8 && !w.done(); b++, flags >>= 1) {
      if (flags & 1) {
        w.Put(static_cast<uint8_t>(in.Get(8)));
      } else {
        uint32_t b1 = in.Get(8), b2 = in.Get(8);
        uint32_t pos = b1 | ((b2 & 0xF0) << 4);
        uint32_t len = (b2 & 0x0F) + 3;
        w.CopyRing(pos, kMask, len);
      }
    }
    if (in.Exhausted()) return in.read_error() ? DecodeStatus::kReadError : DecodeStatus::kDamaged;
    if (!w.MaybeFlush()) return DecodeStatus::kStopped;
  }
  return w.Flush() ? DecodeStatus::kOk : DecodeStatus::kStopped;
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
  auto in = std::make_unique<BitIn>(read, packed);
  Window w(write, original, ' ');
  switch (m) {
    case Method::kLh1: {
      auto d = std::make_unique<DynamicDecoder>();
      return d->Run(*in, w);
    }
    case Method::kLh4:
    case Method::kLh5: {
      auto d = std::make_unique<StaticDecoder>(14, 4);
      return d->Run(*in, w);
    }
    case Method::kLh6: {
      auto d = std::make_unique<StaticDecoder>(16, 5);
      return d->Run(*in, w);
    }
    case Method::kLh7: {
      auto d = std::make_unique<StaticDecoder>(17, 5);
      return d->Run(*in, w);
    }
    case Method::kLzs:
      return DecodeLzs(*in, w);
    case Method::kLz5:
      return DecodeLz5(*in, w);
    default:
      return DecodeStatus::kUnsupported;
  }
}

// ---------------------------------------------------------------------------------------------
// Encoding

namespace {

class BitOut {
 public:
  explicit BitOut(std::vector<uint8_t>* v) : v_(v) {}
  void Put(int n, uint32_t value) {
    if (n == 0) return;
    acc_ = (acc_ << n) | (value & ((1ull << n) - 1));
    n_ += n;
    while (n_ >= 8) {
      n_ -= 8;
      v_->push_back(static_cast<uint8_t>(acc_ >> n_));
    }
    acc_ &= (1ull << n_) - 1;
  }
  uint64_t Finish() {
    uint64_t bits = v_->size() * 8ull + static_cast<uint64_t>(n_);
    if (n_) v_->push_back(static_cast<uint8_t>(acc_ << (8 - n_)));
    n_ = 0;
    acc_ = 0;
    return bits;
  }

 private:
  std::vector<uint8_t>* v_;
  uint64_t acc_ = 0;
  int n_ = 0;
};

// Code lengths of at most `limit` bits for the used symbols (freq > 0). With fewer than two used
// symbols every length is 0 (the caller writes such a tree as its one symbol).
void MakeLengths(const uint32_t* freq, int n, int limit, uint8_t* len) {
  std::memset(len, 0, static_cast<size_t>(n));
  std::vector<int> syms;
  for (int i = 0; i < n; i++)
    if (freq[i]) syms.push_back(i);
  int m = static_cast<int>(syms.size());
  if (m < 2) return;
  std::stable_sort(syms.begin(), syms.end(), [&](int a, int b) { return freq[a] < freq[b]; });
  std::vector<uint64_t> w(2 * m);
  std::vector<int> parent(2 * m, 0);
  for (int i = 0; i < m; i++) w[i] = freq[syms[i]];
  int li = 0, ni = m;
  for (int k = m; k < 2 * m - 1; k++) {
    int pick[2];
    for (int& p : pick) {
      if (li < m && (ni >= k || w[li] <= w[ni])) {
        p = li++;
      } else {
        p = ni++;
      }
    }
    w[k] = w[pick[0]] + w[pick[1]];
    parent[pick[0]] = parent[pick[1]] = k;
  }
  std::vector<int> depth(2 * m, 0);
  for (int x = 2 * m - 3; x >= 0; x--) depth[x] = depth[parent[x]] + 1;
  std::vector<int> bits(std::max(m, limit) + 2, 0);
  int maxd = 0;
  for (int i = 0; i < m; i++) {
    bits[depth[i]]++;
    maxd = std::max(maxd, depth[i]);
  }
  for (int i = maxd; i > limit; i--) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) j--;
      bits[i] -= 2;
      bits[i - 1]++;
      bits[j + 1] += 2;
      bits[j]--;
    }
  }
  // Longest codes to the rarest symbols.
  int at = 0;
  for (int l = std::min(maxd, limit); l >= 1; l--)
    for (int c = 0; c < bits[l]; c++) len[syms[at++]] = static_cast<uint8_t>(l);
}

void MakeCodes(const uint8_t* len, int n, uint16_t* code) {
  uint32_t count[18] = {}, next[18] = {};
  for (int i = 0; i < n; i++) count[len[i]]++;
  count[0] = 0;
  for (int l = 1; l <= 16; l++) next[l + 1] = (next[l] + count[l]) << 1;
  for (int i = 0; i < n; i++)
    if (len[i]) code[i] = static_cast<uint16_t>(next[len[i]]++);
}

struct Params {
  int dicbit, np, pbit;
};

Params ParamsOf(Method m) {
  switch (m) {
    case Method::kLh5: return {13, 14, 4};
    case Method::kLh6: return {15, 16, 5};
    default: return {16, 17, 5};
  }
}

inline int PosCode(uint32_t p) { return p == 0 ? 0 : static_cast<int>(std::bit_width(p)); }

class BlockWriter {
 public:
  BlockWriter(const Params& prm, BitOut* out) : prm_(prm), out_(out) { tokens_.reserve(kMaxTokens); }

  static constexpr size_t kMaxTokens = 32768;

  void Literal(uint8_t c) {
    tokens_.push_back(c);
    c_freq_[c]++;
    if (tokens_.size() == kMaxTokens) Flush();
  }
  void Match(uint32_t len, uint32_t dist) {
    uint32_t sym = len - 3 + 256, p = dist - 1;
    tokens_.push_back(0x80000000u | (sym << 16) | p);
    c_freq_[sym]++;
    p_freq_[PosCode(p)]++;
    if (tokens_.size() == kMaxTokens) Flush();
  }

  void Flush() {
    if (tokens_.empty()) return;
    out_->Put(16, static_cast<uint32_t>(tokens_.size()));
    uint8_t c_len[kNC];
    uint16_t c_code[kNC] = {};
    MakeLengths(c_freq_, kNC, 16, c_len);
    int c_single = Single(c_freq_, kNC);
    if (c_single < 0) {
      MakeCodes(c_len, kNC, c_code);
      uint32_t t_freq[kNT] = {};
      CountTFreq(c_len, t_freq);
      uint8_t t_len[kNT];
      uint16_t t_code[kNT] = {};
      MakeLengths(t_freq, kNT, 16, t_len);
      int t_single = Single(t_freq, kNT);
      if (t_single < 0) {
        MakeCodes(t_len, kNT, t_code);
        WritePtLen(t_len, kNT, kTBits, 3);
      } else {
        out_->Put(kTBits, 0);
        out_->Put(kTBits, static_cast<uint32_t>(t_single));
      }
      WriteCLen(c_len, t_len, t_code);
    } else {
      out_->Put(kTBits, 0);
      out_->Put(kTBits, 0);
      out_->Put(kCBits, 0);
      out_->Put(kCBits, static_cast<uint32_t>(c_single));
    }
    uint8_t p_len[32];
    uint16_t p_code[32] = {};
    MakeLengths(p_freq_, prm_.np, 16, p_len);
    int p_single = Single(p_freq_, prm_.np);
    if (p_single < 0) {
      MakeCodes(p_len, prm_.np, p_code);
      WritePtLen(p_len, prm_.np, prm_.pbit, -1);
    } else {
      out_->Put(prm_.pbit, 0);
      out_->Put(prm_.pbit, static_cast<uint32_t>(std::max(p_single, 0)));
    }
    for (uint32_t t : tokens_) {
      if (!(t & 0x80000000u)) {
        out_->Put(c_len[t], c_code[t]);
      } else {
        uint32_t sym = (t >> 16) & 0x7FFF, p = t & 0xFFFF;
        out_->Put(c_len[sym], c_code[sym]);
        int pc = PosCode(p);
        out_->Put(p_len[pc], p_code[pc]);
        if (pc > 1) out_->Put(pc - 1, p - (1u << (pc - 1)));
      }
    }
    tokens_.clear();
    std::memset(c_freq_, 0, sizeof(c_freq_));
    std::memset(p_freq_, 0, sizeof(p_freq_));
  }

 private:
  // The one used symbol, -1 when several are used (0 when none is).
  static int Single(const uint32_t* freq, int n) {
    int found = -2;
    for (int i = 0; i < n; i++) {
      if (freq[i]) {
        if (found != -2) return -1;
        found = i;
      }
    }
    return found == -2 ? 0 : found;
  }

  static int UsedLength(const uint8_t* len, int n) {
    while (n > 0 && len[n - 1] == 0) n--;
    return n;
  }

  // Spells the first n code lengths of c_len in the T code: each T symbol with the extra bits that
  // follow it (how many, their value; 0 for none). A length k > 0 is symbol k + 2; a run of zeros
  // is one or two 0s, 1 and four bits (3 to 18), 0 then 1 with 15 (19), or 2 and kCBits bits
  // (20 and more).
  template <typename Emit>
  static void SpellCLen(const uint8_t* c_len, int n, Emit emit) {
    int i = 0;
    while (i < n) {
      int k = c_len[i++];
      if (k == 0) {
        int count = 1;
        while (i < n && c_len[i] == 0) {
          i++;
          count++;
        }
        if (count <= 2) {
          for (int j = 0; j < count; j++) emit(0, 0, 0u);
        } else if (count <= 18) {
          emit(1, 4, static_cast<uint32_t>(count - 3));
        } else if (count == 19) {
          emit(0, 0, 0u);
          emit(1, 4, 15u);
        } else {
          emit(2, kCBits, static_cast<uint32_t>(count - 20));
        }
      } else {
        emit(k + 2, 0, 0u);
      }
    }
  }

  void CountTFreq(const uint8_t* c_len, uint32_t* t_freq) {
    SpellCLen(c_len, UsedLength(c_len, kNC), [&](int sym, int, uint32_t) { t_freq[sym]++; });
  }

  void WritePtLen(const uint8_t* len, int nn, int nbit, int special) {
    int n = UsedLength(len, nn);
    out_->Put(nbit, static_cast<uint32_t>(n));
    int i = 0;
    while (i < n) {
      int k = len[i++];
      if (k <= 6) {
        out_->Put(3, static_cast<uint32_t>(k));
      } else {
        out_->Put(k - 3, (1u << (k - 3)) - 2);
      }
      if (i == special) {
        while (i < 6 && len[i] == 0) i++;
        out_->Put(2, static_cast<uint32_t>((i - 3) & 3));
      }
    }
  }

  void WriteCLen(const uint8_t* c_len, const uint8_t* t_len, const uint16_t* t_code) {
    int n = UsedLength(c_len, kNC);
    out_->Put(kCBits, static_cast<uint32_t>(n));
    SpellCLen(c_len, n, [&](int sym, int bits, uint32_t value) {
      out_->Put(t_len[sym], t_code[sym]);
      if (bits > 0) out_->Put(bits, value);
    });
  }

  Params prm_;
  BitOut* out_;
  std::vector<uint32_t> tokens_;
  uint32_t c_freq_[kNC] = {};
  uint32_t p_freq_[32] = {};
};

}  // namespace

void EncodeSegment(Method m, const uint8_t* data, size_t history, size_t len, BitBlob* out) {
  const Params prm = ParamsOf(m);
  out->bytes.clear();
  out->bits = 0;
  out->bytes.reserve(len / 2 + 64);
  BitOut bo(&out->bytes);
  BlockWriter bw(prm, &bo);
  // Per call, not per thread: thread_local objects with destructors are not reliable with every
  // toolchain this builds with.
  OptimalParser parser(prm.dicbit);
  std::vector<LzToken> tokens;
  std::vector<size_t> block_ends;
  parser.Parse(data, history, len, BlockWriter::kMaxTokens, &tokens, &block_ends);
  size_t t = 0;
  for (size_t end : block_ends) {
    for (; t < end; t++) {
      if (tokens[t].dist == 0) {
        bw.Literal(static_cast<uint8_t>(tokens[t].len));
      } else {
        bw.Match(tokens[t].len, tokens[t].dist);
      }
    }
    bw.Flush();
  }
  out->bits = bo.Finish();
}

// ---------------------------------------------------------------------------------------------
// BitConcat

bool BitConcat::Emit(const uint8_t* p, size_t n) {
  written_ += n;
  return out_(p, n);
}

bool BitConcat::Append(const BitBlob& blob) {
  size_t full = static_cast<size_t>(blob.bits / 8);
  int rest = static_cast<int>(blob.bits % 8);
  if (nacc_ == 0) {
    if (full && !Emit(blob.bytes.data(), full)) return false;
  } else {
    buf_.resize(full);
    for (size_t k = 0; k < full; k++) {
      acc_ = (acc_ << 8) | blob.bytes[k];
      buf_[k] = static_cast<uint8_t>(acc_ >> nacc_);
      acc_ &= (1u << nacc_) - 1;
    }
    if (full && !Emit(buf_.data(), full)) return false;
  }
  if (rest) {
    uint32_t v = static_cast<uint32_t>(blob.bytes[full] >> (8 - rest));
    acc_ = (acc_ << rest) | v;
    nacc_ += rest;
    if (nacc_ >= 8) {
      nacc_ -= 8;
      uint8_t b = static_cast<uint8_t>(acc_ >> nacc_);
      acc_ &= (1u << nacc_) - 1;
      if (!Emit(&b, 1)) return false;
    }
  }
  return true;
}

bool BitConcat::Finish() {
  if (nacc_ == 0) return true;
  uint8_t b = static_cast<uint8_t>(acc_ << (8 - nacc_));
  nacc_ = 0;
  acc_ = 0;
  return Emit(&b, 1);
}

}  // namespace lzh
