#include "archivers/lzh/lzh_encode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include "archivers/lzh/lzh_parse.h"

namespace lzh {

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
      uint32_t t_extra = CountTFreq(c_len, nullptr, t_freq);
      uint8_t t_len[kNT];
      uint16_t t_code[kNT] = {};
      MakeLengths(t_freq, kNT, 16, t_len);
      int t_single = Single(t_freq, kNT);
      // The zero runs spelled again, the cheapest way for that code, and a code made for the new
      // spelling: kept when the two together are smaller.
      uint8_t spell_len[kNT];
      const uint8_t* spelling = nullptr;
      if (t_single < 0) {
        uint32_t f2[kNT] = {};
        const uint32_t extra2 = CountTFreq(c_len, t_len, f2);
        uint8_t l2[kNT];
        MakeLengths(f2, kNT, 16, l2);
        if (Single(f2, kNT) < 0 &&
            TBits(l2, f2, extra2) < TBits(t_len, t_freq, t_extra)) {
          std::memcpy(spell_len, t_len, sizeof(spell_len));
          spelling = spell_len;
          std::memcpy(t_len, l2, sizeof(t_len));
        }
      }
      if (t_single < 0) {
        MakeCodes(t_len, kNT, t_code);
        WritePtLen(t_len, kNT, kTBits, 3);
      } else {
        out_->Put(kTBits, 0);
        out_->Put(kTBits, static_cast<uint32_t>(t_single));
      }
      WriteCLen(c_len, spelling, t_len, t_code);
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
  // follow it (how many, their value; 0 for none). A length k > 0 is symbol k + 2; a zero is symbol
  // 0, a run of 3 to 18 zeros 1 and four bits, a run of 20 and more 2 and kCBits bits. Without
  // `t_len` a run is one or two 0s, one 1 (3 to 18), 0 then 1 (19) or one 2; with the lengths of a
  // T code, each run is spelled in the fewest bits of that code.
  template <typename Emit>
  static void SpellCLen(const uint8_t* c_len, int n, const uint8_t* t_len, Emit emit) {
    int i = 0;
    while (i < n) {
      int k = c_len[i++];
      if (k == 0) {
        int count = 1;
        while (i < n && c_len[i] == 0) {
          i++;
          count++;
        }
        if (t_len) {
          SpellZeros(count, t_len, emit);
        } else if (count <= 2) {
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

  // A run of `count` zeros in the fewest bits of the T code `t_len` (symbols of length 0 are not in
  // it): the shortest path over the run's length.
  template <typename Emit>
  static void SpellZeros(int count, const uint8_t* t_len, Emit emit) {
    constexpr int kInf = 1 << 28;
    int cost[kNC + 1];
    int16_t last[kNC + 1];  // the zeros the run's last symbol stands for
    cost[0] = 0;
    for (int c = 1; c <= count; c++) {
      cost[c] = kInf;
      last[c] = 0;
      if (t_len[0] && cost[c - 1] + t_len[0] < cost[c]) {
        cost[c] = cost[c - 1] + t_len[0];
        last[c] = 1;
      }
      if (t_len[1])
        for (int r = 3; r <= std::min(c, 18); r++)
          if (cost[c - r] + t_len[1] + 4 < cost[c]) {
            cost[c] = cost[c - r] + t_len[1] + 4;
            last[c] = static_cast<int16_t>(r);
          }
      if (t_len[2])
        for (int r = 20; r <= c; r++)
          if (cost[c - r] + t_len[2] + kCBits < cost[c]) {
            cost[c] = cost[c - r] + t_len[2] + kCBits;
            last[c] = static_cast<int16_t>(r);
          }
    }
    for (int c = count; c > 0; c -= last[c]) {
      const int r = last[c];
      if (r == 1) {
        emit(0, 0, 0u);
      } else if (r <= 18) {
        emit(1, 4, static_cast<uint32_t>(r - 3));
      } else {
        emit(2, kCBits, static_cast<uint32_t>(r - 20));
      }
    }
  }

  // The T symbols' counts; returns the extra bits.
  static uint32_t CountTFreq(const uint8_t* c_len, const uint8_t* spelling, uint32_t* t_freq) {
    uint32_t extra = 0;
    SpellCLen(c_len, UsedLength(c_len, kNC), spelling, [&](int sym, int bits, uint32_t) {
      t_freq[sym]++;
      extra += static_cast<uint32_t>(bits);
    });
    return extra;
  }

  // The bits of the T code's table and of the code lengths spelled in it.
  static uint32_t TBits(const uint8_t* t_len, const uint32_t* t_freq, uint32_t extra) {
    uint32_t bits = kTBits + extra;
    const int n = UsedLength(t_len, kNT);
    for (int i = 0; i < n;) {  // as WritePtLen writes it
      const int k = t_len[i++];
      bits += k <= 6 ? 3 : k - 3u;
      if (i == 3) {
        while (i < 6 && t_len[i] == 0) i++;
        bits += 2;
      }
    }
    for (int i = 0; i < kNT; i++) bits += t_freq[i] * t_len[i];
    return bits;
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

  void WriteCLen(const uint8_t* c_len, const uint8_t* spelling, const uint8_t* t_len, const uint16_t* t_code) {
    int n = UsedLength(c_len, kNC);
    out_->Put(kCBits, static_cast<uint32_t>(n));
    SpellCLen(c_len, n, spelling, [&](int sym, int bits, uint32_t value) {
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

EncoderPool::EncoderPool() = default;
EncoderPool::~EncoderPool() = default;

std::unique_ptr<OptimalParser> EncoderPool::Take(int dicbit) {
  {
    std::lock_guard<arc::Mutex> lock(mu_);
    for (size_t i = free_.size(); i-- > 0;) {
      if (free_[i].first != dicbit) continue;
      std::unique_ptr<OptimalParser> p = std::move(free_[i].second);
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
      return p;
    }
  }
  return std::make_unique<OptimalParser>(dicbit);
}

void EncoderPool::Give(int dicbit, std::unique_ptr<OptimalParser> parser) {
  std::lock_guard<arc::Mutex> lock(mu_);
  free_.emplace_back(dicbit, std::move(parser));
}

void EncodeSegment(Method m, const uint8_t* data, size_t history, size_t len, BitBlob* out, EncoderPool* pool) {
  const Params prm = ParamsOf(m);
  out->bytes.clear();
  out->bits = 0;
  out->bytes.reserve(len / 2 + 64);
  BitOut bo(&out->bytes);
  BlockWriter bw(prm, &bo);
  // From the job's pool, or one for this call (thread_local objects with destructors are not
  // reliable with every toolchain this builds with). The parse depends on the input only.
  std::unique_ptr<OptimalParser> parser = pool ? pool->Take(prm.dicbit) : std::make_unique<OptimalParser>(prm.dicbit);
  std::vector<LzToken> tokens;
  std::vector<size_t> block_ends;
  parser->Parse(data, history, len, BlockWriter::kMaxTokens, &tokens, &block_ends);
  if (pool) pool->Give(prm.dicbit, std::move(parser));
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
