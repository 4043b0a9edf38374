/*
 * Turns one piece of input into raw deflate data, choosing between zlib, the optimal encoder and
 * stored blocks. DeflatePiece trims the dictionary, runs one or both encoders, has InflatesTo
 * decode the optimal stream before it may replace zlib's, and falls back to StoredBlocks when the
 * result exceeds their size. Encoders come from two free lists that share one mutex; the lock is
 * held only while a list is touched, so compression itself runs unlocked.
 */
#include "archivers/zip/deflate_blocks.h"

#include "archivers/zip/deflate_optimal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zip {

size_t StoredBlocksSize(size_t size) {
  // Empty input still needs one block to carry the header. Otherwise this rounds up: 65535 bytes
  // give one block, 65536 give two and so 65546 bytes in all.
  size_t blocks = size == 0 ? 1 : (size + 65534) / 65535;
  return size + 5 * blocks;
}

void StoredBlocks(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>* out) {
  out->clear();
  out->reserve(StoredBlocksSize(size));
  size_t pos = 0;
  do {
    size_t n = std::min<size_t>(size - pos, 65535);
    bool final_block = last && pos + n == size;
    // Block header: BFINAL, BTYPE 00, then padding to the byte boundary (pieces start on one).
    out->push_back(final_block ? 1 : 0);
    // LEN goes low byte first, followed by its one's complement, which inflaters check against it.
    out->push_back(static_cast<uint8_t>(n));
    out->push_back(static_cast<uint8_t>(n >> 8));
    out->push_back(static_cast<uint8_t>(~n));
    out->push_back(static_cast<uint8_t>(~n >> 8));
    out->insert(out->end(), data + pos, data + pos + n);
    pos += n;
  } while (pos < size);
}

namespace {

// Whether `packed` inflates back to data[0, size) after the dictionary: the optimal encoder's
// stream is kept only when it does (a fault of ours costs size, never the archive).
bool InflatesTo(const uint8_t* dict, size_t dict_size, const uint8_t* data, size_t size,
                const std::vector<uint8_t>& packed, bool last) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  bool ok = !dict_size || inflateSetDictionary(&s, dict, static_cast<uInt>(dict_size)) == Z_OK;
  // The spare byte lets a stream that decodes to more than size bytes show itself in total_out,
  // and keeps the buffer non-empty when size is 0.
  std::vector<uint8_t> back(size + 1);
  s.next_in = const_cast<Bytef*>(packed.data());
  s.avail_in = static_cast<uInt>(packed.size());
  s.next_out = back.data();
  s.avail_out = static_cast<uInt>(back.size());
  int rc = ok ? inflate(&s, Z_SYNC_FLUSH) : Z_DATA_ERROR;
  // Without a final block inflate cannot reach Z_STREAM_END, so a piece that is not the last ends
  // in Z_OK or Z_BUF_ERROR. Input left unread also fails the check.
  ok = ok && (last ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR) && s.avail_in == 0 && s.total_out == size &&
       std::memcmp(back.data(), data, size) == 0;
  inflateEnd(&s);
  return ok;
}

}  // namespace

DeflaterPool::DeflaterPool(int level) : level_(level) {}

DeflaterPool::~DeflaterPool() {
  // Only streams back on the list are freed here, so the pool must outlive every DeflatePiece
  // call.
  for (void* p : free_) {
    deflateEnd(static_cast<z_stream*>(p));
    delete static_cast<z_stream*>(p);
  }
}

void* DeflaterPool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!free_.empty()) {
      void* p = free_.back();
      free_.pop_back();
      return p;
    }
  }
  z_stream* s = new z_stream{};
  if (deflateInit2(s, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete s;
    return nullptr;
  }
  return s;
}

std::unique_ptr<OptimalDeflater> DeflaterPool::AcquireOptimal() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!free_optimal_.empty()) {
      std::unique_ptr<OptimalDeflater> d = std::move(free_optimal_.back());
      free_optimal_.pop_back();
      return d;
    }
  }
  return std::make_unique<OptimalDeflater>();
}

void DeflaterPool::ReleaseOptimal(std::unique_ptr<OptimalDeflater> d) {
  std::lock_guard<std::mutex> lock(mu_);
  free_optimal_.push_back(std::move(d));
}

void DeflaterPool::Release(void* p) {
  z_stream* s = static_cast<z_stream*>(p);
  // The reset drops the old dictionary and pending state but keeps the level and the allocated
  // buffers.
  if (deflateReset(s) != Z_OK) {
    deflateEnd(s);
    delete s;
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  free_.push_back(s);
}

bool DeflaterPool::DeflatePiece(const uint8_t* dict, size_t dict_size, const uint8_t* data, size_t size, bool last,
                                std::vector<uint8_t>* out) {
  if (dict_size > kDeflateWindow) {
    dict += dict_size - kDeflateWindow;
    dict_size = kDeflateWindow;
  }
  const bool optimal = level_ == 9;
  const bool with_zlib = !optimal || size <= kZlibBesideOptimal;
  if (with_zlib && !ZlibPiece(dict, dict_size, data, size, last, out)) return false;
  if (optimal) {
    std::unique_ptr<OptimalDeflater> opt = AcquireOptimal();
    std::vector<uint8_t> mine;
    opt->Deflate(dict, dict_size, data, size, last, &mine);
    ReleaseOptimal(std::move(opt));
    // The size is compared first, so a stream that already lost to zlib's is not inflated.
    if ((!with_zlib || mine.size() < out->size()) && InflatesTo(dict, dict_size, data, size, mine, last)) {
      out->swap(mine);
    } else if (!with_zlib && !ZlibPiece(dict, dict_size, data, size, last, out)) {
      return false;
    }
  }
  if (out->size() > StoredBlocksSize(size)) StoredBlocks(data, size, last, out);
  return true;
}

bool DeflaterPool::ZlibPiece(const uint8_t* dict, size_t dict_size, const uint8_t* data, size_t size, bool last,
                             std::vector<uint8_t>* out) {
  z_stream* s = static_cast<z_stream*>(Acquire());
  if (!s) return false;
  // Hands the stream back on every return below, the failures included.
  struct Back {
    DeflaterPool* pool;
    z_stream* s;
    ~Back() { pool->Release(s); }
  } back{this, s};
  if (dict_size && deflateSetDictionary(s, dict, static_cast<uInt>(dict_size)) != Z_OK) return false;
  out->resize(deflateBound(s, static_cast<uLong>(size)) + 64);
  s->next_in = const_cast<Bytef*>(data);
  s->avail_in = static_cast<uInt>(size);
  size_t produced = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  while (true) {
    s->next_out = out->data() + produced;
    s->avail_out = static_cast<uInt>(out->size() - produced);
    int rc = deflate(s, flush);
    produced = out->size() - s->avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    // Output space left over means the flush is complete; a full buffer may hide pending bytes, so
    // the loop grows it and calls deflate again.
    if (!last && s->avail_in == 0 && s->avail_out != 0) break;
    if (s->avail_out == 0) out->resize(out->size() * 2);
  }
  out->resize(produced);
  return true;
}

}  // namespace zip
