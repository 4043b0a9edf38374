/*
 * Undoes three filters on bytes pulled from other sources. X86Source converts in its own buffer
 * and releases only the bytes the converter has finished; DeltaSource works directly in the
 * caller's memory. Bcj2Source rebuilds one stream from four: it copies main up to a branch opcode,
 * asks the range coder whether that branch was converted, and if so takes four address bytes from
 * the calls or jumps input. Stream positions are kept across reads, since addresses and delta
 * history depend on them.
 */
#include "archivers/sevenzip/filter_sources.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archivers/common/bcj_x86.h"
#include "archivers/common/errors.h"

namespace sevenzip {
namespace {

class X86Source : public arc::ByteSource {
 public:
  explicit X86Source(arc::ByteSource* in) : in_(in), buf_(kBuf) {}
  size_t Read(void* data, size_t size) override {
    while (ready_ == 0) {
      if (error_) return 0;
      // Keep the bytes not final yet at the front, then fill up.
      std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      if (eof_) {
        ready_ = end_;  // the stream's last bytes stay as they are
        if (ready_ == 0) return 0;
        break;
      }
      const size_t n = in_->Read(buf_.data() + end_, kBuf - end_);
      if (n == 0) {
        eof_ = true;
        // An input error makes the next pass return at the top of the loop, so the unfinished tail
        // is not handed out.
        error_ = in_->Error();
        continue;
      }
      end_ += n;
      // The result counts the leading bytes that are final; with 0 the loop goes round to add more
      // input behind the ones it has.
      ready_ = conv_.Process(buf_.data(), end_, pos_);
    }
    const size_t n = std::min(size, ready_);
    std::memcpy(data, buf_.data() + begin_, n);
    begin_ += n;
    ready_ -= n;
    pos_ += n;
    return n;
  }
  int Error() const override { return error_; }

 private:
  static constexpr size_t kBuf = 64 * 1024;
  arc::ByteSource* in_;
  std::vector<uint8_t> buf_;
  arc::X86Converter conv_{false};
  size_t begin_ = 0, end_ = 0, ready_ = 0;  // ready_: converted bytes from begin_ on
  uint64_t pos_ = 0;                        // stream position of buf_[begin_]
  bool eof_ = false;
  int error_ = 0;
};

class DeltaSource : public arc::ByteSource {
 public:
  DeltaSource(arc::ByteSource* in, unsigned distance) : in_(in), distance_(distance) { std::memset(history_, 0, sizeof history_); }
  size_t Read(void* data, size_t size) override {
    uint8_t* p = static_cast<uint8_t*>(data);
    const size_t n = in_->Read(p, size);
    for (size_t i = 0; i < n; ++i) {
      // The index wraps at 256, which covers distances up to 256: at 256 the slot read is the one
      // about to be overwritten. With distance 4 the first byte reads slot 252, still zero.
      p[i] = static_cast<uint8_t>(p[i] + history_[(pos_ - distance_) & 0xFF]);
      history_[pos_ & 0xFF] = p[i];
      ++pos_;
    }
    return n;
  }
  int Error() const override { return in_->Error(); }

 private:
  arc::ByteSource* in_;
  unsigned distance_;
  uint8_t history_[256];
  size_t pos_ = 0;
};

// Bytes of one input taken one or four at a time.
class ByteReader {
 public:
  explicit ByteReader(arc::ByteSource* in) : in_(in), buf_(kBuf) {}
  bool Get(uint8_t* b) {
    if (pos_ == len_ && !Refill()) return false;
    *b = buf_[pos_++];
    return true;
  }
  int error() const { return in_->Error(); }
  // Copies bytes to `out` until one is an x86 call or jump opcode (by IsJ with the byte before it),
  // at most `max`; returns how many were copied, the opcode included. *stop tells whether it ended
  // on one (then *prev is the opcode and *before the byte before it); *end whether the input ran out.
  size_t CopyUntilJump(uint8_t* out, size_t max, uint8_t* prev, uint8_t* before, bool* stop, bool* end) {
    size_t n = 0;
    *stop = *end = false;
    while (n < max) {
      if (pos_ == len_ && !Refill()) {
        *end = true;
        return n;
      }
      const uint8_t* p = buf_.data() + pos_;
      const size_t avail = std::min(len_ - pos_, max - n);
      uint8_t b0 = *prev;
      size_t k = 0;
      for (; k < avail; ++k) {
        const uint8_t b = p[k];
        out[n + k] = b;
        // Matches E8 and E9, or 80 to 8F after 0F. b0 starts from *prev, so a pair split across
        // buffers or calls is still seen.
        if ((b & 0xFE) == 0xE8 || (b0 == 0x0F && (b & 0xF0) == 0x80)) {
          ++k;
          pos_ += k;
          *before = b0;
          *prev = b;
          *stop = true;
          return n + k;
        }
        b0 = b;
      }
      pos_ += k;
      n += k;
      *prev = b0;
    }
    return n;
  }

 private:
  bool Refill() {
    len_ = in_->Read(buf_.data(), kBuf);
    pos_ = 0;
    return len_ != 0;
  }
  static constexpr size_t kBuf = 64 * 1024;
  arc::ByteSource* in_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
};

// pos_ counts bytes delivered, not bytes decoded: an address that does not fit the caller's buffer
// waits in pending_ and goes out first on the next Read. The four inputs are borrowed and have to
// outlive this object.
class Bcj2Source : public arc::ByteSource {
 public:
  Bcj2Source(arc::ByteSource* main, arc::ByteSource* calls, arc::ByteSource* jumps, arc::ByteSource* rc,
             uint64_t out_size)
      : main_(main), calls_(calls), jumps_(jumps), rc_(rc), out_size_(out_size) {
    for (uint16_t& p : probs_) p = 1024;
  }
  size_t Read(void* data, size_t size) override {
    if (error_) return 0;
    if (!started_) {
      started_ = true;
      for (int i = 0; i < 5; ++i) {
        uint8_t b;
        if (!rc_.Get(&b)) return Fail(rc_.error());
        // Five bytes go into a 32-bit code_, so the first one is shifted out.
        code_ = (code_ << 8) | b;
      }
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t produced = 0;
    // Bytes of an address may be left from the last call.
    while (produced < size && pending_pos_ < pending_len_) {
      out[produced++] = pending_[pending_pos_++];
      ++pos_;
    }
    while (produced < size && pos_ < out_size_) {
      if (!after_jump_) {
        bool stop, end;
        const size_t max = static_cast<size_t>(std::min<uint64_t>(size - produced, out_size_ - pos_));
        const size_t n = main_.CopyUntilJump(out + produced, max, &prev_, &before_jump_, &stop, &end);
        produced += n;
        pos_ += n;
        if (end) return Fail(main_.error());
        if (!stop) continue;
        after_jump_ = true;
        // An opcode that is the last output byte has no decision decoded for it.
        if (pos_ == out_size_) break;
      }
      after_jump_ = false;
      const uint8_t b = prev_;
      // A call's probability depends on the byte before its opcode.
      uint16_t* prob = b == 0xE8 ? &probs_[before_jump_] : b == 0xE9 ? &probs_[256] : &probs_[257];
      // Probabilities are out of 2048 and start at half. From 1024 a 0 bit moves one to 1056, a 1
      // bit to 992.
      const uint32_t bound = (range_ >> 11) * *prob;
      bool taken;
      if (code_ < bound) {
        range_ = bound;
        *prob = static_cast<uint16_t>(*prob + ((2048 - *prob) >> 5));
        taken = false;
      } else {
        range_ -= bound;
        code_ -= bound;
        *prob = static_cast<uint16_t>(*prob - (*prob >> 5));
        taken = true;
      }
      if (range_ < (1u << 24)) {
        uint8_t nb;
        if (!rc_.Get(&nb)) return Fail(rc_.error());
        range_ <<= 8;
        code_ = (code_ << 8) | nb;
      }
      if (!taken) continue;
      ByteReader& r = b == 0xE8 ? calls_ : jumps_;
      uint32_t src = 0;
      for (int i = 0; i < 4; ++i) {
        uint8_t nb;
        if (!r.Get(&nb)) return Fail(r.error());
        src = (src << 8) | nb;
      }
      // The stored target is absolute and big-endian; x86 wants it relative to the end of the four
      // bytes, little-endian. With pos_ = 0x101 and src = 0x1005, dest is 0xF00 and the bytes are
      // 00 0F 00 00.
      const uint32_t dest = src - static_cast<uint32_t>(pos_ + 4);
      for (int i = 0; i < 4; ++i) pending_[i] = static_cast<uint8_t>(dest >> (8 * i));
      // An address may run past out_size_; the excess is dropped.
      pending_len_ = static_cast<int>(std::min<uint64_t>(4, out_size_ - pos_));
      pending_pos_ = 0;
      // The next opcode scan must see the address's last byte as the preceding one, and these
      // bytes bypass CopyUntilJump.
      prev_ = static_cast<uint8_t>(dest >> 24);
      while (produced < size && pending_pos_ < pending_len_) {
        out[produced++] = pending_[pending_pos_++];
        ++pos_;
      }
    }
    return produced;
  }
  int Error() const override { return error_; }

 private:
  size_t Fail(int code) {
    // An input that ended without an error of its own counts as damaged.
    error_ = code ? code : arc::kErrDamaged;
    return 0;
  }
  ByteReader main_, calls_, jumps_, rc_;
  uint64_t out_size_, pos_ = 0;
  uint16_t probs_[258];
  uint32_t range_ = 0xFFFFFFFFu, code_ = 0;
  uint8_t prev_ = 0, before_jump_ = 0;
  uint8_t pending_[4];
  int pending_len_ = 0, pending_pos_ = 0;
  bool started_ = false, after_jump_ = false;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<arc::ByteSource> MakeX86Source(arc::ByteSource* in) { return std::make_unique<X86Source>(in); }

std::unique_ptr<arc::ByteSource> MakeDeltaSource(arc::ByteSource* in, unsigned distance) {
  return std::make_unique<DeltaSource>(in, distance);
}

std::unique_ptr<arc::ByteSource> MakeBcj2Source(arc::ByteSource* main, arc::ByteSource* calls,
                                                arc::ByteSource* jumps, arc::ByteSource* rc, uint64_t out_size) {
  return std::make_unique<Bcj2Source>(main, calls, jumps, rc, out_size);
}

}  // namespace sevenzip
