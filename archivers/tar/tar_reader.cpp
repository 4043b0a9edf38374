/*
 * Walks a tar stream strictly forward, handing out one entry at a time. Next steps over what is
 * left of the current entry, gathers extension headers until an ordinary header comes, and lets
 * them override its fields; Read then hands out that entry's data. The two are tied by left_ and
 * padding_, which say how far the next header is. Global pax records stay in global_ for later
 * entries.
 */
#include "tar_reader.h"

#include <algorithm>
#include <cstring>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"

namespace tar {

namespace {

std::string DecodeName(const std::string& raw) {
  return arc::IsValidUtf8(raw) ? raw : arc::Cp932ToUtf8(raw);
}

// 1000 bytes need 24 more to reach 1024; the outer remainder turns a full block's 512 into 0.
uint64_t Padding(uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

}  // namespace

bool Reader::LooksLikeTar(const uint8_t* block, size_t n) { return n >= kBlock && ChecksumMatches(block); }

// Repeats short reads until n bytes are in. A smaller *got with kOk means the source ended, and
// the caller decides whether that is damage.
int Reader::ReadFull(void* buf, size_t n, size_t* got) {
  size_t done = 0;
  while (done < n) {
    size_t k = src_.Read(static_cast<uint8_t*>(buf) + done, n - done);
    if (k == 0) {
      if (src_.Error()) return src_.Error();
      break;
    }
    done += k;
  }
  *got = done;
  return arc::kOk;
}

int Reader::Skip(uint64_t n) {
  uint8_t buf[16384];
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf)), got;
    int rc = ReadFull(buf, want, &got);
    if (rc != arc::kOk) return rc;
    if (got < want) return arc::kErrDamaged;
    n -= got;
  }
  return arc::kOk;
}

int Reader::Drain() {
  uint8_t buf[16384];
  size_t got;
  // A buffer that is not filled proves the end of the source.
  do {
    int rc = ReadFull(buf, sizeof buf, &got);
    if (rc != arc::kOk) return rc;
  } while (got == sizeof buf);
  return arc::kOk;
}

int Reader::ReadMeta(uint64_t size, std::string* out) {
  // Tested before the resize, so a huge declared size allocates nothing.
  if (size > limits_.max_meta) return arc::kErrLimit;
  out->resize(static_cast<size_t>(size));
  size_t got;
  int rc = ReadFull(out->data(), out->size(), &got);
  if (rc != arc::kOk) return rc;
  if (got < size) return arc::kErrDamaged;
  return Skip(Padding(size));
}

int Reader::Read(void* buf, size_t n, size_t* got) {
  *got = 0;
  // Capped at left_, so the padding and the next header never reach the caller as data.
  size_t want = static_cast<size_t>(std::min<uint64_t>(n, left_));
  if (want == 0) return arc::kOk;
  int rc = ReadFull(buf, want, got);
  if (rc != arc::kOk) return rc;
  left_ -= *got;
  if (*got < want) return arc::kErrDamaged;  // the data ends before the declared size
  return arc::kOk;
}

int Reader::Next(Entry* e, bool* end) {
  *end = false;
  if (ended_) {
    *end = true;
    return arc::kOk;
  }
  int rc = Skip(left_ + padding_);
  left_ = padding_ = 0;
  if (rc != arc::kOk) return rc;

  // A copy for this entry alone: an 'x' header changes it and leaves global_ as it was.
  PaxRecords pax = global_;
  pax.has_path = pax.has_linkpath = pax.has_size = false;  // only the times of global records count
  std::string long_name, long_link;
  bool have_long_name = false, have_long_link = false;
  uint8_t block[kBlock];
  for (;;) {
    size_t got;
    rc = ReadFull(block, kBlock, &got);
    if (rc != arc::kOk) return rc;
    // With a long name or link pending, the end of the data falls through to the short block test
    // and counts as damage.
    if (got == 0 && !have_long_name && !have_long_link) {
      ended_ = *end = true;  // no end marker: the data ends at a header
      return arc::kOk;
    }
    if (got < kBlock) return arc::kErrDamaged;
    if (IsZeroBlock(block)) {
      ended_ = *end = true;
      // The second zero block (or the end of the data); then whatever follows is read to its end.
      rc = ReadFull(block, kBlock, &got);
      if (rc != arc::kOk) return rc;
      // *end is already true here, yet a failure in the trailing data still comes back as the
      // return code, so callers must test the code first.
      return Drain();
    }
    if (!ChecksumMatches(block)) return arc::kErrDamaged;
    Header h;
    if (!ParseHeader(block, &h)) return arc::kErrDamaged;
    std::string meta;
    switch (h.type) {
      case 'x':
      case 'g': {
        rc = ReadMeta(h.size, &meta);
        if (rc != arc::kOk) return rc;
        if (!ParsePax(meta, h.type == 'x' ? &pax : &global_)) return arc::kErrDamaged;
        // pax was copied before this record was read, so the new global time has to be brought
        // over for the entry that follows.
        if (h.type == 'g') {
          pax.has_mtime = global_.has_mtime;
          pax.mtime = global_.mtime;
          pax.mtime_ns = global_.mtime_ns;
        }
        continue;
      }
      case 'L':
      case 'K': {
        rc = ReadMeta(h.size, &meta);
        if (rc != arc::kOk) return rc;
        meta.resize(std::strlen(meta.c_str()));  // NUL-terminated
        if (h.type == 'L') {
          long_name = std::move(meta);
          have_long_name = true;
        } else {
          long_link = std::move(meta);
          have_long_link = true;
        }
        continue;
      }
      case 'V':  // a volume label: no file
        rc = Skip(h.size + Padding(h.size));
        if (rc != arc::kOk) return rc;
        continue;
      default:
        break;
    }

    *e = Entry();
    // A pax value wins over a GNU long name, which wins over the header's own field.
    std::string raw_name = have_long_name ? long_name : h.name;
    std::string raw_link = have_long_link ? long_link : h.linkname;
    e->name = pax.has_path && !pax.binary_names ? pax.path : DecodeName(pax.has_path ? pax.path : raw_name);
    e->link = pax.has_linkpath && !pax.binary_names ? pax.linkpath
                                                    : DecodeName(pax.has_linkpath ? pax.linkpath : raw_link);
    // A pax path not marked binary but not valid UTF-8 is decoded as a header name would be.
    if (pax.has_path && !pax.binary_names && !arc::IsValidUtf8(e->name)) e->name = DecodeName(e->name);
    // Eleven octal digits end just below 8 GiB, so larger files may carry their size in a pax
    // record.
    uint64_t size = pax.has_size ? pax.size : h.size;
    if (pax.has_mtime)
      e->times.modified = pax.mtime >= 0 ? arc::UnixToFileTime(pax.mtime, pax.mtime_ns) : 0;
    else
      e->times.modified = arc::UnixToFileTime(h.mtime);
    // Mode 0444 gives read-only, 0644 does not.
    e->read_only = (h.mode & 0200) == 0;
    switch (h.type) {
      case '0':
      case '\0':
      case '7':
        // Old archives mark a folder only by the slash ending its name.
        e->kind = !e->name.empty() && e->name.back() == '/' ? Kind::kFolder : Kind::kFile;
        break;
      case '5':
      case 'D':  // GNU dump folder: its data lists names, not files
        e->kind = Kind::kFolder;
        break;
      case '1': e->kind = Kind::kHardlink; break;
      case '2': e->kind = Kind::kSymlink; break;
      case '3':
      case '4':
      case '6': e->kind = Kind::kSpecial; break;
      case 'S':
      case 'M':
      case 'N': e->kind = Kind::kUnsupported; break;
      default: e->kind = Kind::kFile; break;  // an unknown type reads as a regular file
    }
    // Whatever the kind, the data the header declares follows it; only a file's is written.
    if (e->kind == Kind::kFile) e->size = size;
    // Set for every kind, so that the next call steps over data nobody read: size 1000 leaves 1000
    // and 24, two blocks in all.
    left_ = size;
    padding_ = Padding(left_);
    return arc::kOk;
  }
}

}  // namespace tar
