/*
 * Inflates Deflate data without a zlib header as it is pulled. Read refills buf_ from `in` once
 * zlib has used it up and runs inflate until at least one byte comes out, the stream ends or an
 * error is recorded; zs_ keeps its place in buf_ between calls.
 */
#include "archivers/sevenzip/deflate_source.h"

#include <zlib.h>

#include <vector>

#include "archivers/common/errors.h"

namespace sevenzip {
namespace {

class DeflateSource : public arc::ByteSource {
 public:
  explicit DeflateSource(arc::ByteSource* in) : in_(in), buf_(kBuf) {}
  ~DeflateSource() override {
    if (ok_) inflateEnd(&zs_);
  }
  // Negative window bits select raw Deflate. ok_ lets the destructor call inflateEnd only after a
  // successful init.
  bool Init() { return ok_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK; }
  size_t Read(void* data, size_t size) override {
    if (error_ || ended_ || size == 0) return 0;
    zs_.next_out = static_cast<Bytef*>(data);
    // The cap keeps the cast to uInt from truncating a huge size; such a read just returns short.
    zs_.avail_out = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    const uInt room = zs_.avail_out;
    while (zs_.avail_out == room) {
      if (zs_.avail_in == 0 && !in_eof_) {
        const size_t n = in_->Read(buf_.data(), kBuf);
        if (n == 0) {
          in_eof_ = true;
          if (in_->Error()) return Fail(in_->Error());
        }
        zs_.next_in = buf_.data();
        zs_.avail_in = static_cast<uInt>(n);
      }
      // Runs even when the input has ended, as zlib may still hold output from earlier bytes.
      const int z = inflate(&zs_, Z_NO_FLUSH);
      if (z == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (z == Z_BUF_ERROR && in_eof_ && zs_.avail_in == 0) return Fail(arc::kErrDamaged);  // cut short
      if (z != Z_OK && z != Z_BUF_ERROR) return Fail(z == Z_MEM_ERROR ? arc::kErrInternal : arc::kErrDamaged);
    }
    return room - zs_.avail_out;
  }
  int Error() const override { return error_; }

 private:
  size_t Fail(int code) {
    error_ = code;
    return 0;
  }
  static constexpr size_t kBuf = 64 * 1024;
  arc::ByteSource* in_;
  std::vector<Bytef> buf_;
  z_stream zs_{};
  bool ok_ = false, in_eof_ = false, ended_ = false;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<arc::ByteSource> MakeDeflateSource(arc::ByteSource* in) {
  auto s = std::make_unique<DeflateSource>(in);
  if (!s->Init()) return nullptr;
  return s;
}

}  // namespace sevenzip
