/*
 * Wraps the LZMA SDK's decoder so that LZMA and LZMA2 data can be pulled piece by piece. A create
 * function checks the properties and weighs the decoder's memory against the limit before
 * allocating. Read then loops over Fill, which buffers packed bytes, and Step, which decodes into
 * a circular dictionary and copies to the caller. LZMA2 adds chunk headers, which reset state and
 * choose between stored and packed data. Errors stick in error_, and a Read that hits one returns
 * 0 even if it had already decoded some bytes.
 */
#include "archivers/sevenzip/lzma_sources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "LzmaDec.h"
#include "archivers/common/errors.h"

// Not in the installed header, but exported by LzmaDec.c: LZMA2 resets the dictionary and the
// state between chunks with it.
extern "C" void LzmaDec_InitDicAndState(CLzmaDec* p, Bool init_dic, Bool init_state);

namespace sevenzip {
namespace {

void* SdkAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {SdkAlloc, SdkFree};

constexpr size_t kInBuf = 64 * 1024;
constexpr uint32_t kMinDict = 4096;

// No match can reach back past the output, so a small out_size allows a smaller buffer: a 64 MiB
// dictionary with 1 MiB of output needs 1 MiB. The floor is 4096 bytes.
size_t DictBufferSize(uint32_t dict, uint64_t out_size) {
  return static_cast<size_t>(std::max<uint64_t>(std::min<uint64_t>(std::max(dict, kMinDict), out_size), kMinDict));
}

// What LZMA and LZMA2 share: the decoder with its own dictionary buffer and the buffered input.
class LzmaCore : public arc::ByteSource {
 public:
  LzmaCore(arc::ByteSource* in, uint64_t out_size) : in_(in), out_size_(out_size) {
    // Null pointers in dec_ let the destructor's FreeProbs run even if Setup never did.
    std::memset(&dec_, 0, sizeof dec_);
  }
  ~LzmaCore() override {
    LzmaDec_FreeProbs(&dec_, &g_alloc);
    std::free(dic_);
    delete[] inbuf_;
  }
  int Error() const override { return error_; }

 protected:
  // Allocates the probabilities for `props5` and a dictionary of dict_buf bytes.
  int Setup(const uint8_t* props5, size_t dict_buf) {
    if (LzmaDec_AllocateProbs(&dec_, props5, 5, &g_alloc) != SZ_OK) return arc::kErrInternal;
    dic_ = static_cast<uint8_t*>(std::malloc(dict_buf));
    inbuf_ = new (std::nothrow) uint8_t[kInBuf];
    if (!dic_ || !inbuf_) return arc::kErrInternal;
    dec_.dic = dic_;
    dec_.dicBufSize = dict_buf;
    return arc::kOk;
  }
  // Makes sure input is buffered; false at its end (then error_ is set if it failed).
  bool Fill() {
    if (in_pos_ < in_len_) return true;
    if (in_eof_) return false;
    in_len_ = in_->Read(inbuf_, kInBuf);
    in_pos_ = 0;
    if (in_len_ == 0) {
      in_eof_ = true;
      if (in_->Error()) error_ = in_->Error();
      return false;
    }
    return true;
  }
  // Decodes up to `want` bytes into `out` with at most `in_limit` input bytes; *used gets the input
  // taken. kOk or kErrDamaged.
  int Step(uint8_t* out, size_t want, uint64_t in_limit, bool finish, size_t* got, size_t* used,
           ELzmaStatus* status) {
    // The dictionary is circular, and one step writes only up to its end. With dicBufSize 4096,
    // dicPos 4000 and want 200, this step yields at most 96 bytes and the other 104 start again at
    // 0.
    if (dec_.dicPos == dec_.dicBufSize) dec_.dicPos = 0;
    const size_t start = dec_.dicPos;
    const size_t limit = start + std::min(want, dec_.dicBufSize - start);
    SizeT src_len = static_cast<SizeT>(std::min<uint64_t>(in_len_ - in_pos_, in_limit));
    // The end is enforced only when limit covers all of `want`; a step cut short by the buffer's
    // end is not the last.
    SRes r = LzmaDec_DecodeToDic(&dec_, limit, inbuf_ + in_pos_, &src_len,
                                 finish && limit - start == want ? LZMA_FINISH_END : LZMA_FINISH_ANY, status);
    in_pos_ += src_len;
    *used = src_len;
    *got = dec_.dicPos - start;
    std::memcpy(out, dic_ + start, *got);
    return r == SZ_OK ? arc::kOk : arc::kErrDamaged;
  }

  arc::ByteSource* in_;
  uint64_t out_size_, done_ = 0;
  CLzmaDec dec_;
  uint8_t* dic_ = nullptr;
  uint8_t* inbuf_ = nullptr;
  size_t in_pos_ = 0, in_len_ = 0;
  bool in_eof_ = false;
  int error_ = 0;
};

class LzmaSource : public LzmaCore {
 public:
  using LzmaCore::LzmaCore;
  int Init(const uint8_t* props, uint64_t memory_limit) {
    CLzmaProps p;
    if (LzmaProps_Decode(&p, props, 5) != SZ_OK) return arc::kErrDamaged;
    const size_t buf = DictBufferSize(p.dicSize, out_size_);
    // Checked before Setup allocates, so a huge declared dictionary costs nothing.
    if (DecoderMemory(p.dicSize, out_size_) > memory_limit) return arc::kErrLimit;
    int rc = Setup(props, buf);
    if (rc != arc::kOk) return rc;
    LzmaDec_Init(&dec_);
    return arc::kOk;
  }
  size_t Read(void* data, size_t size) override {
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t produced = 0;
    while (!error_ && produced < size && done_ < out_size_) {
      // Even with no input left Step runs, since the decoder may still have output to give; only a
      // step without any progress then means damage.
      const bool have = Fill();
      if (error_) break;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size - produced, out_size_ - done_));
      size_t got = 0, used = 0;
      ELzmaStatus status;
      if (Step(out + produced, want, UINT64_MAX, done_ + want == out_size_, &got, &used, &status) != arc::kOk) {
        error_ = arc::kErrDamaged;
        break;
      }
      produced += got;
      done_ += got;
      if (status == LZMA_STATUS_FINISHED_WITH_MARK && done_ < out_size_) error_ = arc::kErrDamaged;  // ends early
      else if (got == 0 && used == 0 && !have) error_ = arc::kErrDamaged;  // the packed bytes ran out
    }
    return error_ ? 0 : produced;
  }
};

class Lzma2Source : public LzmaCore {
 public:
  using LzmaCore::LzmaCore;
  int Init(uint8_t prop, uint64_t memory_limit) {
    uint32_t dict;
    if (!Lzma2DictSize(prop, &dict)) return arc::kErrDamaged;
    if (DecoderMemory(dict, out_size_) > memory_limit) return arc::kErrLimit;
    // Probabilities for lc + lp = 4, the most LZMA2 allows; each chunk's lc, lp, pb go in as they come.
    const uint8_t props5[5] = {4, static_cast<uint8_t>(dict), static_cast<uint8_t>(dict >> 8),
                               static_cast<uint8_t>(dict >> 16), static_cast<uint8_t>(dict >> 24)};
    int rc = Setup(props5, DictBufferSize(dict, out_size_));
    if (rc != arc::kOk) return rc;
    dec_.prop.dicSize = dict;
    dec_.dicPos = 0;
    return arc::kOk;
  }
  size_t Read(void* data, size_t size) override {
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t produced = 0;
    while (!error_ && produced < size && !ended_) {
      if (unpack_left_ == 0) {
        if (!NextChunk()) break;
        continue;
      }
      if (out_size_ != kUnknownSize && done_ >= out_size_) {
        error_ = arc::kErrDamaged;  // more than the declared size
        break;
      }
      size_t want = static_cast<size_t>(std::min<uint64_t>(size - produced, unpack_left_));
      if (out_size_ != kUnknownSize) want = static_cast<size_t>(std::min<uint64_t>(want, out_size_ - done_));
      size_t got = 0;
      if (stored_) {
        got = CopyStored(out + produced, want);
      } else {
        const bool have = Fill();
        if (error_) break;
        size_t used = 0;
        ELzmaStatus status;
        const bool chunk_end = want == unpack_left_;
        // pack_left_ as the input limit keeps the decoder out of the next chunk's header. LZMA2
        // ends by its own zero byte, so an end mark inside a chunk is damage.
        if (Step(out + produced, want, pack_left_, chunk_end, &got, &used, &status) != arc::kOk ||
            status == LZMA_STATUS_FINISHED_WITH_MARK) {
          error_ = arc::kErrDamaged;
          break;
        }
        pack_left_ -= used;
        if (got == 0 && used == 0 && (!have || pack_left_ == 0)) {
          error_ = arc::kErrDamaged;
          break;
        }
        if (got == unpack_left_ && pack_left_ != 0) {
          error_ = arc::kErrDamaged;  // the chunk's packed size was a lie
          break;
        }
      }
      if (error_) break;
      produced += got;
      done_ += got;
      unpack_left_ -= got;
    }
    if (!error_ && ended_ && out_size_ != kUnknownSize && done_ != out_size_) error_ = arc::kErrDamaged;
    return error_ ? 0 : produced;
  }

 private:
  bool ReadByte(uint8_t* b) {
    if (!Fill()) {
      // The stream must close with a zero control byte, so running out of input here is damage.
      if (!error_) error_ = arc::kErrDamaged;
      return false;
    }
    *b = inbuf_[in_pos_++];
    return true;
  }
  // Reads a chunk's header; false at the end chunk or on an error.
  bool NextChunk() {
    uint8_t c;
    if (!ReadByte(&c)) return false;
    if (c == 0) {
      ended_ = true;
      return false;
    }
    uint8_t b[5];
    if (c == 1 || c == 2) {
      if (!ReadByte(&b[0]) || !ReadByte(&b[1])) return false;
      if (c == 1) {
        // After a dictionary reset by a stored chunk, the next LZMA chunk has to bring properties
        // and a state reset.
        need_props_ = need_state_ = true;
      } else if (need_dict_) {
        error_ = arc::kErrDamaged;
        return false;
      }
      need_dict_ = false;
      LzmaDec_InitDicAndState(&dec_, c == 1, False);
      stored_ = true;
      // Sizes are stored minus one: FF FF means 65536 bytes.
      unpack_left_ = ((static_cast<uint32_t>(b[0]) << 8) | b[1]) + 1u;
      return true;
    }
    if (c < 0x80) {
      error_ = arc::kErrDamaged;
      return false;
    }
    for (int i = 0; i < 4; ++i)
      if (!ReadByte(&b[i])) return false;
    // 0 resets nothing, 1 the state, 2 the state with new properties, 3 the dictionary as well.
    const unsigned mode = (c >> 5) & 3;
    // The low five bits of c are the top of a 21-bit size: c = 0xE1 with 00 00 gives 0x10000 + 1 =
    // 65537.
    unpack_left_ = ((static_cast<uint32_t>(c & 0x1F) << 16) | (static_cast<uint32_t>(b[0]) << 8) | b[1]) + 1u;
    pack_left_ = ((static_cast<uint32_t>(b[2]) << 8) | b[3]) + 1u;
    if (mode >= 2) {
      uint8_t p;
      if (!ReadByte(&p)) return false;
      if (p >= 9 * 5 * 5) {
        error_ = arc::kErrDamaged;
        return false;
      }
      // p packs (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0, pb 2.
      const unsigned lc = p % 9, lp = (p / 9) % 5, pb = p / 45;
      // Init allocated probabilities for a sum of 4; a larger one would index beyond them.
      if (lc + lp > 4) {
        error_ = arc::kErrDamaged;
        return false;
      }
      dec_.prop.lc = lc;
      dec_.prop.lp = lp;
      dec_.prop.pb = pb;
      need_props_ = false;
    } else if (need_props_) {
      error_ = arc::kErrDamaged;
      return false;
    }
    const bool init_dic = mode == 3, init_state = mode > 0;
    // need_dict_ starts true, so a stream whose first chunk does not reset the dictionary is
    // refused.
    if ((!init_dic && need_dict_) || (!init_state && need_state_)) {
      error_ = arc::kErrDamaged;
      return false;
    }
    need_dict_ = need_state_ = false;
    LzmaDec_InitDicAndState(&dec_, init_dic, init_state);
    stored_ = false;
    return true;
  }

 public:
  // Fill reads ahead by up to 64 KiB, so bytes after the end chunk may already sit in inbuf_; this
  // hands them over and marks them used.
  void TakeUnused(std::string* out) {
    out->append(reinterpret_cast<const char*>(inbuf_) + in_pos_, in_len_ - in_pos_);
    in_pos_ = in_len_;
  }

 private:
  size_t CopyStored(uint8_t* out, size_t want) {
    if (dec_.dicPos == dec_.dicBufSize) dec_.dicPos = 0;
    if (!Fill()) {
      if (!error_) error_ = arc::kErrDamaged;
      return 0;
    }
    size_t n = std::min({want, in_len_ - in_pos_, dec_.dicBufSize - dec_.dicPos});
    // Stored bytes go into the dictionary too, because matches in later chunks may refer to them.
    std::memcpy(dic_ + dec_.dicPos, inbuf_ + in_pos_, n);
    std::memcpy(out, inbuf_ + in_pos_, n);
    in_pos_ += n;
    // Does by hand the bookkeeping the decoder does for its own output. checkDicSize stays 0 until
    // a full dictionary has been written, and the test needs processedPos from before this copy.
    if (dec_.checkDicSize == 0 && dec_.prop.dicSize - dec_.processedPos <= n) dec_.checkDicSize = dec_.prop.dicSize;
    dec_.processedPos += static_cast<UInt32>(n);
    dec_.dicPos += n;
    return n;
  }

  uint64_t unpack_left_ = 0, pack_left_ = 0;
  bool stored_ = false, ended_ = false;
  bool need_dict_ = true, need_state_ = true, need_props_ = true;
};

}  // namespace

// Even values give 2, odd ones 3, shifted by prop / 2 + 11: 0 is 4 KiB, 1 is 6 KiB, 24 is 16 MiB.
// 40 would shift past 32 bits, so it has its own value.
bool Lzma2DictSize(uint8_t prop, uint32_t* dict) {
  if (prop > 40) return false;
  *dict = prop == 40 ? 0xFFFFFFFFu : (2u | (prop & 1u)) << (prop / 2 + 11);
  return true;
}

uint64_t DecoderMemory(uint32_t dict, uint64_t out_size) {
  // Besides the dictionary this is a fixed 6,360,684 bytes, whatever lc and lp the stream uses.
  return DictBufferSize(dict, out_size) + (1846u + (0x300u << 12)) * 2u + kInBuf;
}

// The cast is unchecked: only a source made by CreateLzma2Source may be passed.
void TakeUnusedInput(arc::ByteSource* lzma2, std::string* out) { static_cast<Lzma2Source*>(lzma2)->TakeUnused(out); }

int CreateLzmaSource(arc::ByteSource* in, const uint8_t* props, size_t props_size, uint64_t out_size,
                     uint64_t memory_limit, std::unique_ptr<arc::ByteSource>* out) {
  if (props_size != 5) return arc::kErrDamaged;
  auto s = std::make_unique<LzmaSource>(in, out_size);
  int rc = s->Init(props, memory_limit);
  // *out changes only on success; otherwise s frees what Init had allocated.
  if (rc == arc::kOk) *out = std::move(s);
  return rc;
}

int CreateLzma2Source(arc::ByteSource* in, const uint8_t* props, size_t props_size, uint64_t out_size,
                      uint64_t memory_limit, std::unique_ptr<arc::ByteSource>* out) {
  if (props_size != 1) return arc::kErrDamaged;
  auto s = std::make_unique<Lzma2Source>(in, out_size);
  int rc = s->Init(props[0], memory_limit);
  if (rc == arc::kOk) *out = std::move(s);
  return rc;
}

}  // namespace sevenzip
