#include "archivers/tev/tev_lzma.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "LzmaDec.h"
#include "LzHash.h"
#include "LzmaEnc.h"
#include "archivers/common/byte_order.h"
#include "archivers/common/sync.h"
#include "archivers/tev/lzma_enc_hook.h"

namespace arc::tev {
namespace {

void* SdkAlloc(void*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {SdkAlloc, SdkFree};

// The encoder calls this between its chunks of work (some tens of KiB each).
struct ProgressBridge {
  ICompressProgress vt;
  const LzmaProgress* progress;
};
SRes OnProgress(void* p, UInt64 in_size, UInt64) {
  auto* self = static_cast<ProgressBridge*>(p);
  return (*self->progress)(in_size) ? SZ_OK : SZ_ERROR_PROGRESS;
}

std::atomic<uint64_t> g_threaded{0}, g_hashing{0};

// Chunks of numbers handed from one thread to another: the producer fills one chunk while the
// consumer reads another, and they wait for each other (under Wine, a round trip of ~70 us) at most
// once a chunk, not once an item.
class ChunkQueue {
 public:
  static constexpr size_t kChunks = 8;

  bool Allocate(size_t chunk_words) {
    try {
      for (auto& c : chunks_) c.words.reset(new uint32_t[chunk_words]);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // The producer's: the k-th chunk to fill, once it is free (nullptr once stopped).
  uint32_t* Fill(size_t k) {
    std::unique_lock<Mutex> lock(mu_);
    producer_waits_ = true;
    room_.wait(lock, [&] { return stop_ || k - released_ < kChunks; });
    producer_waits_ = false;
    return stop_ ? nullptr : chunks_[k % kChunks].words.get();
  }
  void Publish(size_t k, size_t used, bool last) {
    chunks_[k % kChunks].used = used;
    bool wake;
    {
      std::lock_guard<Mutex> lock(mu_);
      ++produced_;
      done_ = last;
      wake = consumer_waits_;
    }
    if (wake) filled_.notify_one();
  }

  // The consumer's: gives the chunk it read back and takes the next one that holds anything (false:
  // no more, or stopped).
  bool Take(const uint32_t** begin, const uint32_t** end) {
    std::unique_lock<Mutex> lock(mu_);
    for (;;) {
      if (holding_) {
        ++released_;
        holding_ = false;
        if (producer_waits_) room_.notify_one();
      }
      consumer_waits_ = true;
      filled_.wait(lock, [&] { return stop_ || reading_ < produced_ || done_; });
      consumer_waits_ = false;
      if (stop_ || reading_ >= produced_) return false;
      const Chunk& c = chunks_[reading_++ % kChunks];
      holding_ = true;
      *begin = c.words.get();
      *end = *begin + c.used;
      if (c.used != 0) return true;
    }
  }

  void Stop() {
    {
      std::lock_guard<Mutex> lock(mu_);
      stop_ = true;
    }
    room_.notify_all();
    filled_.notify_all();
  }

 private:
  struct Chunk {
    std::unique_ptr<uint32_t[]> words;
    size_t used = 0;
  };
  Chunk chunks_[kChunks];
  Mutex mu_;
  CondVar filled_, room_;
  size_t produced_ = 0, released_ = 0, reading_ = 0;
  bool holding_ = false, done_ = false, stop_ = false, producer_waits_ = false, consumer_waits_ = false;
};

// The encoder's own match finder on a thread of its own, run over the whole block ahead of the
// encoder. It calls GetMatches at every position, where the encoder skips some: a Skip updates the
// tree as GetMatches does, so the lists the encoder takes are those it would have found itself, and
// the stream is the same byte for byte. With a second thread (bt4 only) the hashing runs ahead of
// the matching: the hash table's old heads of each position go to the matching thread, which then
// touches only the tree.
class FinderThreads {
 public:
  FinderThreads(const uint8_t* src, size_t n, int threads)
      : src_(src), n_(static_cast<UInt32>(n)), threads_(threads) {}
  FinderThreads(const FinderThreads&) = delete;
  FinderThreads& operator=(const FinderThreads&) = delete;
  ~FinderThreads() { Stop(); }

  // Called where the encoder sets its finder up (vt for *obj): replaces it by the threads when they
  // can be had; whatever keeps them from starting leaves the SDK's own finder, to the same bytes.
  void Attach(IMatchFinder* vt, void** obj) {
    base_ = *vt;
    base_obj_ = *obj;
    mf_ = static_cast<CMatchFinder*>(base_obj_);  // the encoder's one finder, single-threaded build
    // The threads start from it at once; the encoder's own Init then comes to the no-op below.
    base_.Init(base_obj_);
    // The hashing thread needs bt4, and positions that stay far from the finder's normalisation.
    const bool hashing = threads_ >= 2 && mf_->btMode && mf_->numHashBytes == 4 &&
                         uint64_t{mf_->pos} + n_ < 0xFFFFFFFFu;
    if (!lists_.Allocate(kListWords) || (hashing && !heads_.Allocate(kHeadWords))) return;
    if (hashing) {
      // The matching runs on a copy of the finder whose hash table is three slots (the heads of
      // one position); the hashing thread keeps the real table. The tree is the matcher's alone.
      pos0_ = mf_->pos;
      fed_ = *mf_;
      fed_.hash = slots_;
    }
    try {
      if (hashing) hasher_ = std::thread([this] { Hash(); });
      matcher_ = std::thread([this, hashing] { Match(hashing); });
    } catch (const std::system_error&) {
      // The encoder's own Init (still the SDK's) makes the hash table anew.
      Stop();
      return;
    }
    InstallCalls(vt);
    *obj = this;
    ++g_threaded;
    if (hashing) ++g_hashing;
  }

  // Ends the threads (at the end of their chunks) and waits for them: before the encoder, which owns
  // the finder's tables, is destroyed.
  void Stop() {
    lists_.Stop();
    heads_.Stop();
    if (matcher_.joinable()) matcher_.join();
    if (hasher_.joinable()) hasher_.join();
  }

 private:
  // A position's record: its count of numbers, then the (length, distance) pairs, lengths rising
  // from 2 to at most 273.
  static constexpr size_t kMostRecord = 1 + 2 * 274;
  static constexpr size_t kListWords = kFinderThreadMemory / 2 / 4 / ChunkQueue::kChunks;
  static constexpr size_t kHeadWords = kListWords / 3 * 3;  // three heads a position

  // The encoder's calls, on its own thread, served from the lists the matching thread hands over.
  static void InstallCalls(IMatchFinder* vt) {
    vt->Init = [](void*) {};  // done above
    vt->GetIndexByte = [](void* p, Int32 index) {
      auto* self = static_cast<FinderThreads*>(p);
      return (self->src_ + self->pos_)[index];
    };
    vt->GetNumAvailableBytes = [](void* p) {
      auto* self = static_cast<FinderThreads*>(p);
      return self->n_ - self->pos_;
    };
    vt->GetPointerToCurrentPos = [](void* p) {
      auto* self = static_cast<FinderThreads*>(p);
      return static_cast<const Byte*>(self->src_ + self->pos_);
    };
    vt->GetMatches = [](void* p, UInt32* distances) {
      auto* self = static_cast<FinderThreads*>(p);
      ++self->pos_;
      if (self->read_ == self->read_end_ && !self->lists_.Take(&self->read_, &self->read_end_)) return UInt32{0};
      const UInt32 count = *self->read_++;
      std::memcpy(distances, self->read_, count * sizeof(UInt32));
      self->read_ += count;
      return count;
    };
    vt->Skip = [](void* p, UInt32 num) {
      auto* self = static_cast<FinderThreads*>(p);
      for (; num > 0; --num) {
        ++self->pos_;
        if (self->read_ == self->read_end_ && !self->lists_.Take(&self->read_, &self->read_end_)) continue;
        self->read_ += 1 + *self->read_;
      }
    };
  }

  // The hashing thread: what Bt4_MatchFinder_GetMatches reads and writes of the hash table, for
  // every position but the last 3 (where the finder does not hash).
  void Hash() {
    const CMatchFinder* p = mf_;  // what the SDK's hashing macro reads: p->crc, p->hashMask
    CLzRef* hash = mf_->hash;
    const size_t hashed = n_ >= 4 ? n_ - 3 : 0;
    size_t i = 0;
    for (size_t k = 0;; ++k) {
      uint32_t* w = heads_.Fill(k);
      if (w == nullptr) return;
      uint32_t* const end = w + kHeadWords;
      uint32_t* at = w;
      for (; at != end && i < hashed; at += 3, ++i) {
        const Byte* cur = src_ + i;
        const UInt32 pos = pos0_ + static_cast<UInt32>(i);
        UInt32 hash2Value, hash3Value, hashValue;
        HASH4_CALC;
        at[0] = hash[hash2Value];
        at[1] = hash[kFix3HashSize + hash3Value];
        at[2] = hash[kFix4HashSize + hashValue];
        hash[hash2Value] = hash[kFix3HashSize + hash3Value] = hash[kFix4HashSize + hashValue] = pos;
      }
      heads_.Publish(k, static_cast<size_t>(at - w), i == hashed);
      if (i == hashed) return;
    }
  }

  // The matching thread: the lists of every position.
  void Match(bool hashed) {
    const uint32_t *head = nullptr, *head_end = nullptr;
    for (size_t k = 0;; ++k) {
      uint32_t* w = lists_.Fill(k);
      if (w == nullptr) return;
      uint32_t* const last = w + (kListWords - kMostRecord);
      uint32_t* at = w;
      bool end = false;
      while (at <= last) {
        if (hashed ? Inline_MatchFinder_GetNumAvailableBytes(&fed_) == 0 : base_.GetNumAvailableBytes(base_obj_) == 0) {
          end = true;
          break;
        }
        UInt32 count;
        if (!hashed) {
          count = base_.GetMatches(base_obj_, at + 1);
        } else if (fed_.lenLimit < 4) {
          count = TevBt4_GetMatchesFed(&fed_, nullptr, at + 1);
        } else {
          if (head == head_end && !heads_.Take(&head, &head_end)) {
            lists_.Publish(k, static_cast<size_t>(at - w), true);  // stopped
            return;
          }
          count = TevBt4_GetMatchesFed(&fed_, head, at + 1);
          head += 3;
        }
        *at = count;
        at += 1 + count;
      }
      lists_.Publish(k, static_cast<size_t>(at - w), end);
      if (end) return;
    }
  }

  const uint8_t* src_;
  UInt32 n_;
  int threads_;
  IMatchFinder base_{};
  void* base_obj_ = nullptr;
  CMatchFinder* mf_ = nullptr;
  CMatchFinder fed_{};                     // the matching thread's copy (hashing mode)
  CLzRef slots_[kFix4HashSize + 1] = {};  // its hash table: one position's three heads
  UInt32 pos0_ = 0;  // the finder's position at the block's first byte
  ChunkQueue lists_, heads_;
  std::thread matcher_, hasher_;

  // The encoder's own.
  UInt32 pos_ = 0;
  const uint32_t* read_ = nullptr;
  const uint32_t* read_end_ = nullptr;
};

// The finder threads of the block this thread encodes, while LzmaEnc_MemEncode sets its encoder up.
thread_local FinderThreads* t_finder = nullptr;

uint32_t DictFor(const LzmaParams& params, size_t n) {
  uint32_t dict = params.dict_size;
  if (dict > kMaxLzmaDictSize) dict = kMaxLzmaDictSize;
  // A dictionary larger than the block only costs memory.
  while (dict > (1u << 12) && dict / 2 >= n) dict /= 2;
  return dict < (1u << 12) ? (1u << 12) : dict;
}

}  // namespace

bool LzmaPropsValid(const uint8_t* props) {
  if (props[0] >= 9 * 5 * 5) return false;
  const unsigned lc = props[0] % 9, lp = (props[0] / 9) % 5;
  const uint32_t dict = Get32(props + 1);
  return lc + lp <= 4 && dict >= (1u << 12) && dict <= kMaxLzmaDictSize;
}

uint64_t LzmaEncoderMemory(const LzmaParams& params, size_t n) {
  // The match finder: a hash table of about half the dictionary and one (hash chain) or two (binary
  // tree) links per dictionary byte, 4 bytes each; the encoder's own state is about 1 MiB more.
  const uint64_t dict = DictFor(params, n);
  uint64_t hash = 1;
  while (hash < dict) hash <<= 1;
  hash = std::max<uint64_t>(hash / 2, 1u << 16);
  if (hash > (1u << 24)) hash /= 2;
  hash += (1u << 10) + (1u << 16);
  const uint64_t sons = (params.binary_tree ? 2 : 1) * (dict + 1);
  return 4 * (hash + sons) + (2u << 20);
}

LzmaResult LzmaEncodeBlock(const uint8_t* raw, size_t n, const LzmaParams& params, const LzmaProgress& progress,
                           std::string* out) {
  out->clear();
  if (n <= kLzmaPropsSize + 1) return LzmaResult::kNotSmaller;
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = params.level;
  props.dictSize = DictFor(params, n);
  props.lc = params.lc;
  props.lp = params.lp;
  props.pb = params.pb;
  props.fb = params.fast_bytes;
  props.btMode = params.binary_tree ? 1 : 0;
  props.numHashBytes = 4;
  if (params.match_cycles != 0) props.mc = params.match_cycles;
  props.numThreads = 1;
  props.writeEndMark = 1;
  LzmaEncProps_Normalize(&props);

  // Only a result smaller than the raw bytes is worth keeping: give the encoder exactly that room.
  out->resize(n - 1);
  SizeT props_size = kLzmaPropsSize;
  SizeT dest_len = n - 1 - kLzmaPropsSize;
  ProgressBridge bridge{{OnProgress}, &progress};
  SRes rc = SZ_ERROR_MEM;
  if (CLzmaEncHandle enc = LzmaEnc_Create(&g_alloc)) {
    rc = LzmaEnc_SetProps(enc, &props);
    if (rc == SZ_OK) rc = LzmaEnc_WriteProperties(enc, reinterpret_cast<Byte*>(out->data()), &props_size);
    if (rc == SZ_OK) {
      // Stopped (and its thread joined) before the encoder and its tables are freed.
      std::unique_ptr<FinderThreads> finder;
      if (params.finder_threads > 0) {
        finder.reset(new (std::nothrow) FinderThreads(raw, n, params.finder_threads));
        if (!finder) rc = SZ_ERROR_MEM;
      }
      if (rc == SZ_OK) {
        // The encoder sets its finder up inside, on this thread (TevSetUpFinder).
        t_finder = finder.get();
        rc = LzmaEnc_MemEncode(enc, reinterpret_cast<Byte*>(out->data()) + kLzmaPropsSize, &dest_len, raw, n, 1,
                               progress ? &bridge.vt : nullptr, &g_alloc, &g_alloc);
        t_finder = nullptr;
      }
      if (finder) finder->Stop();
    }
    LzmaEnc_Destroy(enc, &g_alloc, &g_alloc);
  }
  if (rc == SZ_OK && props_size == kLzmaPropsSize) {
    out->resize(kLzmaPropsSize + dest_len);
    out->shrink_to_fit();  // blocks wait for their turn to be written: keep only what they need
    return LzmaResult::kOk;
  }
  out->clear();
  out->shrink_to_fit();
  if (rc == SZ_ERROR_PROGRESS) return LzmaResult::kStopped;
  if (rc == SZ_ERROR_MEM) return LzmaResult::kNoMemory;
  return LzmaResult::kNotSmaller;
}

FinderThreadCounts FinderThreadEncodes() { return {g_threaded.load(), g_hashing.load()}; }

bool LzmaDecodeBlock(const uint8_t* stored, size_t stored_size, uint8_t* raw, size_t raw_size) {
  return LzmaDecodeBlock(stored, stored_size, raw, raw_size, DecodeReady());
}

bool LzmaDecodeBlock(const uint8_t* stored, size_t stored_size, uint8_t* raw, size_t raw_size,
                     const DecodeReady& ready) {
  if (stored_size < kLzmaPropsSize || !LzmaPropsValid(stored)) return false;
  // Straight into `raw` (the block is the whole dictionary), a step at a time when someone waits.
  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  if (LzmaDec_AllocateProbs(&dec, stored, kLzmaPropsSize, &g_alloc) != SZ_OK) return false;
  dec.dic = raw;
  dec.dicBufSize = raw_size;
  LzmaDec_Init(&dec);
  constexpr size_t kStep = size_t{256} << 10;
  const uint8_t* in = stored + kLzmaPropsSize;
  size_t in_left = stored_size - kLzmaPropsSize;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  bool ok = true;
  while (true) {
    const size_t limit = ready ? std::min(raw_size, static_cast<size_t>(dec.dicPos) + kStep) : raw_size;
    SizeT in_len = in_left;
    const SRes rc = LzmaDec_DecodeToDic(&dec, limit, in, &in_len, limit == raw_size ? LZMA_FINISH_END : LZMA_FINISH_ANY,
                                        &status);
    in += in_len;
    in_left -= in_len;
    if (rc != SZ_OK || dec.dicPos != limit) {
      ok = false;
      break;
    }
    if (limit == raw_size) break;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_NEEDS_MORE_INPUT) {
      ok = false;  // ended before raw_size bytes
      break;
    }
    ready(limit);
  }
  LzmaDec_FreeProbs(&dec, &g_alloc);
  return ok && status == LZMA_STATUS_FINISHED_WITH_MARK && in_left == 0;
}

}  // namespace arc::tev

// Where the SDK's encoder sets up its match finder (lzma_enc_hook.c).
extern "C" void TevSetUpFinder(CMatchFinder* mf, IMatchFinder* vt, void** obj) {
  MatchFinder_CreateVTable(mf, vt);
  if (arc::tev::t_finder != nullptr) arc::tev::t_finder->Attach(vt, obj);
}
