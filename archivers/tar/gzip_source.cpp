/*
 * Decodes gzip members through zlib as a small state machine: kHeader parses a header and readies
 * inflate, kData inflates straight into the caller's buffer, and a passed trailer leads back to
 * kHeader until the input ends. Header bytes, deflate data and trailer are all taken from buf_ at
 * pos_, so each stage starts exactly where the one before stopped.
 */
#include "gzip_source.h"

#include "archivers/common/byte_order.h"
#include "archivers/common/errors.h"

namespace tar {

namespace {

constexpr uint8_t kFlagHcrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
constexpr size_t kMaxName = 4096;
constexpr int kEnd = -1;  // ReadHeader: no further member

}  // namespace

GzipSource::GzipSource(arc::ByteSource& compressed) : in_(compressed) {}

GzipSource::~GzipSource() {
  if (z_ready_) inflateEnd(&zs_);
}

bool GzipSource::Fill() {
  if (pos_ < len_) return true;
  if (in_end_) return false;
  pos_ = 0;
  len_ = in_.Read(buf_, sizeof buf_);
  if (len_ == 0) {
    // Remembered, so that the source is not read again once it has returned 0.
    in_end_ = true;
    if (in_.Error()) error_ = in_.Error();
    return false;
  }
  return true;
}

bool GzipSource::TakeByte(uint8_t* b) {
  if (!Fill()) return false;
  *b = buf_[pos_++];
  return true;
}

int GzipSource::ReadHeader() {
  uint8_t b;
  if (!TakeByte(&b)) {
    if (error_) return error_;
    return first_ ? arc::kErrNotArchive : kEnd;
  }
  if (b == 0 && !first_) {
    // Zeros after the last member (a file padded to a block size) end the stream; anything else
    // after them is not gzip.
    for (;;) {
      while (pos_ < len_)
        if (buf_[pos_++] != 0) return arc::kErrDamaged;
      if (!Fill()) return error_ ? error_ : kEnd;
    }
  }
  uint8_t head[10];
  head[0] = b;
  // A first member cut before its second signature byte is not gzip at all; cut later, it is a
  // damaged one.
  for (int i = 1; i < 10; ++i)
    if (!TakeByte(&head[i])) return error_ ? error_ : (first_ && i < 2 ? arc::kErrNotArchive : arc::kErrDamaged);
  if (head[0] != 0x1F || head[1] != 0x8B) return first_ ? arc::kErrNotArchive : arc::kErrDamaged;
  if (head[2] != 8) return arc::kErrUnsupported;
  const uint8_t flags = head[3];
  // These three flag bits are reserved: a set one could mean a field that would be taken here for
  // deflate data.
  if (flags & 0xE0) return arc::kErrDamaged;
  auto skip_bytes = [&](size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!TakeByte(&b)) return false;
    return true;
  };
  auto skip_string = [&](std::string* keep) {
    for (;;) {
      if (!TakeByte(&b)) return false;
      if (b == 0) return true;
      // A longer name is still read up to its zero byte, or the deflate data would be looked for
      // inside it.
      if (keep && keep->size() < kMaxName) keep->push_back(static_cast<char>(b));
    }
  };
  if (flags & kFlagExtra) {
    uint8_t l0, l1;
    // The length is little-endian: bytes 02 01 skip 258.
    if (!TakeByte(&l0) || !TakeByte(&l1) || !skip_bytes(l0 | (l1 << 8))) return error_ ? error_ : arc::kErrDamaged;
  }
  if ((flags & kFlagName) && !skip_string(first_ ? &name_ : nullptr)) return error_ ? error_ : arc::kErrDamaged;
  if ((flags & kFlagComment) && !skip_string(nullptr)) return error_ ? error_ : arc::kErrDamaged;
  if ((flags & kFlagHcrc) && !skip_bytes(2)) return error_ ? error_ : arc::kErrDamaged;
  if (!z_ready_) {
    // Negative window bits select raw deflate, since the gzip header and trailer are parsed here.
    if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) return arc::kErrInternal;
    z_ready_ = true;
  } else if (inflateReset(&zs_) != Z_OK) {
    return arc::kErrInternal;
  }
  first_ = false;
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  length_ = 0;
  return arc::kOk;
}

int GzipSource::ReadTrailer() {
  uint8_t t[8];
  for (int i = 0; i < 8; ++i)
    if (!TakeByte(&t[i])) return error_ ? error_ : arc::kErrDamaged;
  const uint32_t crc = arc::Get32(t), isize = arc::Get32(t + 4);
  if (crc != crc_ || isize != length_) return arc::kErrCrc;
  // Needs out_ to count the member's last bytes already, so Read adds them before it calls
  // ReadTrailer.
  verified_ = out_;
  return arc::kOk;
}

size_t GzipSource::Read(void* data, size_t size) {
  if (error_ || size == 0) return 0;
  for (;;) {
    if (state_ == State::kDone) return 0;
    if (state_ == State::kHeader) {
      int rc = ReadHeader();
      if (rc == kEnd) {
        state_ = State::kDone;
        return 0;
      }
      if (rc != arc::kOk) return Fail(rc);
      state_ = State::kData;
    }
    if (!Fill()) return Fail(error_ ? error_ : arc::kErrDamaged);  // cut short inside a member
    zs_.next_in = buf_ + pos_;
    zs_.avail_in = static_cast<uInt>(len_ - pos_);
    const uInt room = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
    zs_.next_out = static_cast<Bytef*>(data);
    zs_.avail_out = room;
    int z = inflate(&zs_, Z_NO_FLUSH);
    // Input that inflate did not use stays in buf_ for the trailer or the next call.
    pos_ = len_ - zs_.avail_in;
    const size_t produced = room - zs_.avail_out;
    crc_ = static_cast<uint32_t>(crc32(crc_, static_cast<const Bytef*>(data), static_cast<uInt>(produced)));
    // Wraps at 32 bits as the stored length does: a 5 GiB member compares as 1 GiB.
    length_ += static_cast<uint32_t>(produced);
    out_ += produced;
    if (z == Z_STREAM_END) {
      int rc = ReadTrailer();
      if (rc != arc::kOk) return Fail(rc);
      state_ = State::kHeader;
    } else if (z != Z_OK && z != Z_BUF_ERROR) {
      return Fail(z == Z_MEM_ERROR ? arc::kErrInternal : arc::kErrDamaged);
    }
    // Zero would tell the caller the stream has ended, so a step without output, such as an empty
    // member, goes round again.
    if (produced) return produced;
  }
}

}  // namespace tar
