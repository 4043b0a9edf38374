/*
 * Turns the archive's header, trailer and table of blocks and entries into bytes and back, and
 * checks what it reads. Control runs from the header, whose major version picks the table layout,
 * to the trailer, whose table_offset bounds the blocks, and then to the table itself; the caller
 * carries both values into DecodeTable. The encoders check nothing, while the decoders test each
 * count and size before using it to reach further bytes. Encoder and decoder spell out the same
 * byte positions separately, so a layout change has to be made in both. Nothing is shared between
 * calls.
 */
#include "archivers/tev/tev_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"

namespace arc::tev {

// Passing an earlier result as `crc` carries the checksum on over the next piece; 0 starts a new
// one. With n == 0 the value comes back unchanged.
uint32_t Crc32(const void* data, size_t n, uint32_t crc) {
  const auto* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  while (n > 0) {
    // zlib counts in uInt, narrower than size_t on 64-bit builds, so long input goes in pieces:
    // 2.5 GiB runs as 1, 1 and 0.5 GiB.
    uInt chunk = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    c = crc32(c, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<uint32_t>(c);
}

uint32_t Crc32Combine(uint32_t crc1, uint32_t crc2, uint64_t len2) {
  // z_off_t is 32 bits wide on Windows; the pieces combined here are at most one block long.
  return static_cast<uint32_t>(crc32_combine(crc1, crc2, static_cast<z_off_t>(len2)));
}

std::string EncodeHeader(const Header& h) {
  std::string out(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
  Append16(&out, h.version_major);
  Append16(&out, h.version_minor);
  Append32(&out, h.flags);
  Append64(&out, 0);
  Append32(&out, 0);
  // The sum covers the 28 bytes appended so far, reserved zeros included, and fills the last 4 of
  // the 32.
  Append32(&out, Crc32(out.data(), out.size()));
  return out;
}

int DecodeHeader(const uint8_t* p, size_t n, Header* h) {
  // Input that is too short counts as "not an archive" too; kErrDamaged is kept for a header whose
  // magic is right but whose sum is not.
  if (n < kHeaderSize || std::memcmp(p, kMagic, sizeof kMagic) != 0) return kErrNotArchive;
  if (Crc32(p, kHeaderSize - 4) != Get32(p + kHeaderSize - 4)) return kErrDamaged;
  h->version_major = Get16(p + 8);
  h->version_minor = Get16(p + 10);
  h->flags = Get32(p + 12);
  // The fields are already stored in *h when this refuses them. The minor version is not tested,
  // so 4.7 would be read like 4.0.
  if (h->version_major < kOldestVersionMajor || h->version_major > kVersionMajor || h->flags != 0) {
    return kErrUnsupported;
  }
  return kOk;
}

// The trailer holds the table's position and the whole file's size, so both must be settled before
// this is called.
std::string EncodeTrailer(const Trailer& t) {
  std::string out;
  Append64(&out, t.table_offset);
  Append32(&out, t.table_stored_size);
  Append32(&out, t.table_raw_size);
  out.push_back(static_cast<char>(t.table_method));
  out.append(3, '\0');
  Append32(&out, t.table_crc);
  Append64(&out, t.archive_size);
  Append32(&out, 0);
  // The magic lands at byte 36 (8+4+4+1+3+4+8+4), where DecodeTrailer looks for it; the closing
  // CRC covers the 44 bytes before it.
  out.append(reinterpret_cast<const char*>(kTrailerMagic), sizeof kTrailerMagic);
  Append32(&out, Crc32(out.data(), out.size()));
  return out;
}

int DecodeTrailer(const uint8_t* p, size_t n, Trailer* t) {
  if (n < kTrailerSize || std::memcmp(p + 36, kTrailerMagic, sizeof kTrailerMagic) != 0) return kErrDamaged;
  if (Crc32(p, kTrailerSize - 4) != Get32(p + kTrailerSize - 4)) return kErrDamaged;
  t->table_offset = Get64(p);
  t->table_stored_size = Get32(p + 8);
  t->table_raw_size = Get32(p + 12);
  t->table_method = p[16];
  t->table_crc = Get32(p + 20);
  t->archive_size = Get64(p + 24);
  if (t->table_method != kStored && t->table_method != kDeflate && t->table_method != kLzma) return kErrUnsupported;
  // Caps both sizes at 256 MiB, so a number read from the file cannot demand an arbitrary buffer.
  if (t->table_raw_size > kMaxTableSize || t->table_stored_size > kMaxTableSize) return kErrDamaged;
  if (t->table_raw_size < kTableHeaderSize) return kErrDamaged;
  if (t->table_method == kStored && t->table_stored_size != t->table_raw_size) return kErrDamaged;
  // The table lies between the header and the trailer, and the file is exactly as long as recorded.
  if (t->archive_size < kHeaderSize + kTrailerSize) return kErrDamaged;
  // Compares by subtraction, as adding offset and size could wrap. The test above keeps the first
  // difference from going negative, and the second condition does so for the third. With
  // archive_size 1000 the table may start at 952 at the latest; starting at 900 it may hold 52
  // bytes.
  if (t->table_offset < kHeaderSize ||
      t->table_offset > t->archive_size - kTrailerSize ||
      t->table_stored_size > t->archive_size - kTrailerSize - t->table_offset) {
    return kErrDamaged;
  }
  return kOk;
}

// `major` must be the version written in the header, since the table itself does not record its
// layout. Names must already fit 65,535 bytes: their lengths are cut to 16 bits here.
std::string EncodeTable(const Table& t, uint16_t major) {
  std::string out(reinterpret_cast<const char*>(kTableMagic), sizeof kTableMagic);
  Append32(&out, static_cast<uint32_t>(t.blocks.size()));
  Append32(&out, static_cast<uint32_t>(t.entries.size()));
  Append32(&out, 0);
  const bool columns = major >= kFirstColumnsVersion;
  for (const BlockRecord& b : t.blocks) {
    Append64(&out, b.offset);
    Append32(&out, b.stored_size);
    Append32(&out, b.raw_size);
    out.push_back(static_cast<char>(b.method));
    // Before 3.0 this byte is reserved, so a filter set on a block would be lost; blocks for those
    // versions must be unfiltered.
    out.push_back(static_cast<char>(columns ? b.filter : 0));
    out.append(2, '\0');
    Append32(&out, b.crc);
  }
  if (!columns) {
    for (const EntryRecord& e : t.entries) {
      out.push_back(static_cast<char>(e.type));
      out.push_back('\0');
      Append16(&out, static_cast<uint16_t>(e.name.size()));
      Append32(&out, e.attributes);
      Append64(&out, e.times.modified);
      Append64(&out, e.times.created);
      Append64(&out, e.times.accessed);
      Append64(&out, e.size);
      Append64(&out, e.offset);
      Append32(&out, e.crc);
      out.append(e.name);
    }
    return out;
  }
  // One field after the other, each for every entry: alike values side by side compress far
  // better than records mixing times, sizes and names.
  for (const EntryRecord& e : t.entries) out.push_back(static_cast<char>(e.type));
  for (const EntryRecord& e : t.entries) Append16(&out, static_cast<uint16_t>(e.name.size()));
  for (const EntryRecord& e : t.entries) Append32(&out, e.attributes);
  for (const EntryRecord& e : t.entries) Append64(&out, e.times.modified);
  for (const EntryRecord& e : t.entries) Append64(&out, e.times.created);
  for (const EntryRecord& e : t.entries) Append64(&out, e.times.accessed);
  for (const EntryRecord& e : t.entries) Append64(&out, e.size);
  for (const EntryRecord& e : t.entries) Append64(&out, e.offset);
  for (const EntryRecord& e : t.entries) Append32(&out, e.crc);
  // Names follow one another without separators and are cut apart by the length column: "a/b" and
  // "c" are stored as "a/bc" with lengths 3 and 1. Both loops must therefore keep the same entry
  // order.
  for (const EntryRecord& e : t.entries) out.append(e.name);
  return out;
}

namespace {

bool NameFits(std::string_view name, bool allow_dot) {
  if (name.empty() || name.size() > 0xFFFF || !IsValidUtf8(name)) return false;
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty part catches a leading, trailing or doubled slash alike: "/a", "a/" and "a//b" all
    // fail here. Only whole parts count, so "..." and "a..b" pass.
    if (part.empty() || (part == "." && !allow_dot) || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

bool IsWellFormedName(std::string_view name) { return NameFits(name, false); }
bool IsReadableName(std::string_view name) { return NameFits(name, true); }

std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    // Bytes of non-ASCII characters lie outside A to Z and stay as they are, so the key remains
    // valid UTF-8.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

namespace {

// Checks an entry once its fields are read.
int CheckEntry(const EntryRecord& e, uint64_t stream_size) {
  if (e.type != kFile && e.type != kDirectory) return kErrUnsupported;
  if (!IsReadableName(e.name)) return kErrDamaged;
  // A folder owns no data, so its offset is ignored. A file's range is compared by subtraction to
  // avoid wrapping: in a stream of 100 bytes, offset 90 with size 10 passes and size 11 fails.
  if (e.type == kDirectory) {
    if (e.size != 0) return kErrDamaged;
  } else if (e.offset > stream_size || e.size > stream_size - e.offset) {
    return kErrDamaged;
  }
  return kOk;
}

}  // namespace

int DecodeTable(const uint8_t* p, size_t n, uint64_t table_offset, Table* t, uint16_t major) {
  // Clears what an earlier call left. A failure further down leaves the table partly filled, so it
  // is usable only after kOk.
  t->blocks.clear();
  t->entries.clear();
  t->stream_size = 0;
  if (n < kTableHeaderSize || std::memcmp(p, kTableMagic, sizeof kTableMagic) != 0) return kErrDamaged;
  const bool columns = major >= kFirstColumnsVersion;
  uint32_t block_count = Get32(p + 4);
  uint32_t entry_count = Get32(p + 8);
  size_t pos = kTableHeaderSize;
  // Dividing avoids an overflowing product, and the reserve below stays in proportion to the
  // input: 48 bytes after the table header allow two blocks at most.
  if (block_count > (n - pos) / kBlockRecordSize) return kErrDamaged;
  t->blocks.reserve(block_count);
  uint64_t stored_end = kHeaderSize;  // where the previous block's stored bytes end
  for (uint32_t i = 0; i < block_count; ++i, pos += kBlockRecordSize) {
    BlockRecord b;
    b.offset = Get64(p + pos);
    b.stored_size = Get32(p + pos + 8);
    b.raw_size = Get32(p + pos + 12);
    b.method = p[pos + 16];
    b.filter = columns ? p[pos + 17] : static_cast<uint8_t>(kNoFilter);  // reserved before 3.0
    b.crc = Get32(p + pos + 20);
    if (b.method != kStored && b.method != kDeflate && b.method != kLzma) return kErrUnsupported;
    if (b.filter != kNoFilter && b.filter != kX86Filter) return kErrUnsupported;
    if (b.filter != kNoFilter && b.method != kLzma) return kErrDamaged;
    if (b.raw_size == 0 || b.raw_size > kMaxBlockSize || b.stored_size > kMaxBlockSize) return kErrDamaged;
    if (b.method == kStored && b.stored_size != b.raw_size) return kErrDamaged;
    if (b.offset < kHeaderSize || b.offset > table_offset || b.stored_size > table_offset - b.offset) return kErrDamaged;
    // Each block's bytes are its own: no two records may share stored bytes (a few kilobytes
    // referenced many times would otherwise expand to any size).
    if (b.offset < stored_end) return kErrDamaged;
    // Gaps are allowed, going back is not: after a block of 100 bytes at 32, the next may start at
    // 132 or 200 but not at 131.
    stored_end = b.offset + b.stored_size;
    // Raw bytes are laid end to end: blocks of 10 and 20 bytes start at 0 and 10 and make a stream
    // of 30. Entry offsets count in this stream, so the blocks must be read before the entries can
    // be checked.
    b.stream_start = t->stream_size;
    t->stream_size += b.raw_size;
    t->blocks.push_back(b);
  }
  // Must come before the resize, which would otherwise trust the count. For columns it also proves
  // that every column lies inside the input; for records it counts only the fixed parts.
  if (entry_count > (n - pos) / (columns ? kEntryColumnsSize : kEntryFixedSize)) return kErrDamaged;
  t->entries.resize(entry_count);
  if (columns) {
    const size_t e_count = entry_count;
    const uint8_t* type = p + pos;
    const uint8_t* name_len = type + e_count;
    const uint8_t* attrs = name_len + 2 * e_count;
    const uint8_t* mtime = attrs + 4 * e_count;
    const uint8_t* ctime = mtime + 8 * e_count;
    const uint8_t* atime = ctime + 8 * e_count;
    const uint8_t* size = atime + 8 * e_count;
    const uint8_t* offset = size + 8 * e_count;
    const uint8_t* crc = offset + 8 * e_count;
    pos += kEntryColumnsSize * e_count;
    for (size_t i = 0; i < e_count; ++i) {
      EntryRecord& e = t->entries[i];
      e.type = type[i];
      const uint16_t len = Get16(name_len + 2 * i);
      e.attributes = Get32(attrs + 4 * i);
      e.times.modified = Get64(mtime + 8 * i);
      e.times.created = Get64(ctime + 8 * i);
      e.times.accessed = Get64(atime + 8 * i);
      e.size = Get64(size + 8 * i);
      e.offset = Get64(offset + 8 * i);
      e.crc = Get32(crc + 4 * i);
      // pos never passes n, so the difference cannot wrap.
      if (n - pos < len) return kErrDamaged;
      e.name.assign(reinterpret_cast<const char*>(p + pos), len);
      pos += len;
      if (int rc = CheckEntry(e, t->stream_size); rc != kOk) return rc;
    }
  } else {
    for (uint32_t i = 0; i < entry_count; ++i) {
      // Names between the records use up room the count check did not include, so each record is
      // tested again.
      if (n - pos < kEntryFixedSize) return kErrDamaged;
      const uint8_t* r = p + pos;
      EntryRecord& e = t->entries[i];
      e.type = r[0];
      uint16_t name_len = Get16(r + 2);
      e.attributes = Get32(r + 4);
      e.times.modified = Get64(r + 8);
      e.times.created = Get64(r + 16);
      e.times.accessed = Get64(r + 24);
      e.size = Get64(r + 32);
      e.offset = Get64(r + 40);
      e.crc = Get32(r + 48);
      pos += kEntryFixedSize;
      if (n - pos < name_len) return kErrDamaged;
      e.name.assign(reinterpret_cast<const char*>(p + pos), name_len);
      pos += name_len;
      if (int rc = CheckEntry(e, t->stream_size); rc != kOk) return rc;
    }
  }
  // File data ranges must not overlap (each byte of the stream belongs to at most one file), but
  // from 4.0 on files may have the very same range (copies stored once).
  std::vector<const EntryRecord*> files;
  for (const EntryRecord& e : t->entries) {
    // Empty files hold no bytes and may sit anywhere, even inside another file's range.
    if (e.type == kFile && e.size > 0) files.push_back(&e);
  }
  std::sort(files.begin(), files.end(), [](const EntryRecord* a, const EntryRecord* b) { return a->offset < b->offset; });
  // Once sorted, comparing neighbours is enough, as each accepted file ends no earlier than the
  // one before. Ranges 0-10, 0-10, 10-15 pass from 4.0 on and fail in 3.0; 0-10 with 0-5 fails in
  // both.
  for (size_t i = 1; i < files.size(); ++i) {
    const EntryRecord& p = *files[i - 1];
    if (major >= kFirstCopiesVersion && files[i]->offset == p.offset && files[i]->size == p.size) continue;
    // The sum cannot wrap: CheckEntry has already held it to the stream's size.
    if (files[i]->offset < p.offset + p.size) return kErrDamaged;
  }
  return kOk;
}

}  // namespace arc::tev
