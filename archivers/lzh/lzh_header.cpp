#include "archivers/lzh/lzh_header.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "archivers/common/byte_order.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"

namespace lzh {

namespace {

bool IsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

constexpr uint64_t kMaxHeaderBytes = 1 << 20;  // level-1 extension chains and level-3 headers
constexpr int kMaxExtensions = 4096;

// What the extension headers (and the base header) say about one member.
struct Parsed {
  std::string name_bytes, dir_bytes;
  bool have_name_ext = false;
  bool have_hcrc = false;
  uint16_t hcrc = 0;
  size_t hcrc_pos = 0;  // offset of the CRC in the header buffer (levels 2 and 3)
  bool have_attr = false;
  uint32_t attr = 0;
  bool have_wintimes = false;
  arc::FileTimes wintimes;
  bool have_size64 = false;
  uint64_t packed64 = 0, original64 = 0;
  uint32_t unix_mode = 0;
  bool have_unix_mtime = false;
  int64_t unix_mtime = 0;
};

void ParseExt(const uint8_t* ext, size_t n, size_t pos_in_buffer, Parsed* p) {
  if (n < 1) return;
  uint8_t type = ext[0];
  const uint8_t* d = ext + 1;
  size_t len = n - 1;
  switch (type) {
    case 0x00:
      if (len >= 2) {
        p->have_hcrc = true;
        p->hcrc = arc::Get16(d);
        p->hcrc_pos = pos_in_buffer + 1;
      }
      break;
    case 0x01:
      p->name_bytes.assign(reinterpret_cast<const char*>(d), len);
      p->have_name_ext = true;
      break;
    case 0x02:
      p->dir_bytes.assign(reinterpret_cast<const char*>(d), len);
      break;
    case 0x40:
      if (len >= 2) {
        p->have_attr = true;
        p->attr = arc::Get16(d);
      }
      break;
    case 0x41:
      if (len >= 24) {
        p->have_wintimes = true;
        p->wintimes.created = arc::Get64(d);
        p->wintimes.modified = arc::Get64(d + 8);
        p->wintimes.accessed = arc::Get64(d + 16);
      }
      break;
    case 0x42:
      if (len >= 16) {
        p->have_size64 = true;
        p->packed64 = arc::Get64(d);
        p->original64 = arc::Get64(d + 8);
      }
      break;
    case 0x50:
      if (len >= 2) p->unix_mode = arc::Get16(d);
      break;
    case 0x54:
      if (len >= 4) {
        p->have_unix_mtime = true;
        p->unix_mtime = arc::Get32(d);
      }
      break;
    default:
      break;
  }
}

// Splits stored path bytes into components: 0xFF, "\" and "/" separate (a "\" that is the second
// byte of a Shift_JIS character does not).
std::vector<std::string> SplitStored(const std::string& s, bool sjis) {
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < s.size(); i++) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (sjis && IsSjisLead(c) && i + 1 < s.size()) {
      cur += s[i];
      cur += s[++i];
      continue;
    }
    if (c == 0xFF || c == '\\' || c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  parts.push_back(cur);
  return parts;
}

// Finds "|" (the Unix link separator) outside Shift_JIS characters.
size_t FindBar(const std::string& s, bool sjis) {
  for (size_t i = 0; i < s.size(); i++) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (sjis && IsSjisLead(c)) {
      i++;
      continue;
    }
    if (c == '|') return i;
  }
  return std::string::npos;
}

// Names from Unix and Mac archivers are often UTF-8; everything else is code page 932.
bool UsesUtf8(uint8_t os, const std::string& bytes) {
  return (os == 'U' || os == 'm') && !arc::IsAscii(bytes) && arc::IsValidUtf8(bytes);
}

std::string DecodeComponent(const std::string& bytes, bool utf8) { return utf8 ? bytes : arc::Cp932ToUtf8(bytes); }

// Fills the name, link and time fields of `e` from what was parsed.
void Finish(const Parsed& p, const std::string& base_name, Entry* e) {
  std::string name = p.have_name_ext ? p.name_bytes : base_name;
  // Amiga archivers put a comment after the name, behind a zero byte.
  if (size_t z = name.find('\0'); z != std::string::npos) name.resize(z);
  // The folders' 0xFF separators are no part of any name: UTF-8 is judged without them.
  std::string stored = p.dir_bytes + name;
  for (char& c : stored)
    if (c == '\xFF') c = '/';
  bool utf8 = UsesUtf8(e->os, stored);
  bool sjis = !utf8;
  bool link_mode = (p.unix_mode & 0xF000) == 0xA000;
  size_t bar = FindBar(name, sjis);
  if (link_mode || (e->method == Method::kDir && bar != std::string::npos)) {
    e->is_symlink = true;
    if (bar != std::string::npos) {
      e->link_target = DecodeComponent(name.substr(bar + 1), utf8);
      name.resize(bar);
    }
  }
  std::vector<std::string> parts;
  if (!p.dir_bytes.empty()) {
    for (auto& c : SplitStored(p.dir_bytes, sjis)) parts.push_back(c);
    // A directory part ends with a separator, which leaves an empty last component.
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
  }
  for (auto& c : SplitStored(name, sjis)) parts.push_back(c);
  // A folder stored with a data method (its name ends in a separator, no data) is still a folder.
  bool trailing_sep = parts.size() > 1 && parts.back().empty();
  if ((e->method == Method::kDir || (trailing_sep && e->original == 0)) && !e->is_symlink) {
    e->is_dir = true;
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
  }
  // "." components ("./" in front, as some archivers write) say nothing.
  // (An empty first component, an absolute name, stays: the extractor refuses it.)
  std::string full;
  bool first = true;
  for (size_t i = 0; i < parts.size(); i++) {
    if (parts[i] == "." && (i + 1 < parts.size() || e->is_dir)) continue;
    if (!first) full += '/';
    first = false;
    full += DecodeComponent(parts[i], utf8);
  }
  e->name = full;
  e->unix_mode = p.unix_mode;
  if (p.have_attr) e->attributes = p.attr;
  if (p.have_unix_mtime) {
    e->unix_mtime = p.unix_mtime;
    e->times.modified = arc::UnixToFileTime(p.unix_mtime);
    e->dos_time = false;
  }
  if (p.have_wintimes) {
    e->times = p.wintimes;
    if (p.wintimes.modified) e->unix_mtime = arc::FileTimeToUnix(p.wintimes.modified);
    e->dos_time = false;
  }
  if (p.have_size64) {
    e->packed = p.packed64;
    e->original = p.original64;
  }
}

bool ReadBytes(arc::ArchiveSource& src, uint64_t off, size_t n, std::vector<uint8_t>* buf) {
  buf->resize(n);
  return n == 0 || src.ReadAt(off, buf->data(), n);
}

HeaderStatus ReadLevel01(arc::ArchiveSource& src, uint64_t off, const uint8_t* base26, Entry* e) {
  const uint64_t size = src.Size();
  size_t hsize = static_cast<size_t>(base26[0]) + 2;
  int level = base26[20];
  std::vector<uint8_t> h;
  if (hsize < 24 || off + hsize > size) return HeaderStatus::kDamaged;
  if (!ReadBytes(src, off, hsize, &h)) return HeaderStatus::kReadError;
  uint8_t sum = 0;
  for (size_t i = 2; i < hsize; i++) sum = static_cast<uint8_t>(sum + h[i]);
  if (sum != h[1]) return HeaderStatus::kDamaged;
  size_t nlen = h[21];
  Parsed p;
  e->level = level;
  e->attributes = h[19];
  uint32_t packed_field = arc::Get32(&h[7]);
  e->original = arc::Get32(&h[11]);
  e->times.modified = arc::DosToFileTime(static_cast<uint16_t>(arc::Get32(&h[15]) >> 16), static_cast<uint16_t>(arc::Get32(&h[15])));
  e->unix_mtime = arc::FileTimeToUnix(e->times.modified);
  e->dos_time = true;
  std::string base_name;
  uint64_t header_size = hsize;
  uint64_t ext_total = 0;
  if (level == 0) {
    if (22 + nlen + 2 > hsize) return HeaderStatus::kDamaged;
    base_name.assign(reinterpret_cast<const char*>(&h[22]), nlen);
    e->crc = arc::Get16(&h[22 + nlen]);
    size_t ext = 24 + nlen;
    if (ext < hsize) {
      e->os = h[ext];
      // LHa for UNIX: 'U', a version byte, mtime, mode, uid, gid.
      if (h[ext] == 'U' && hsize - ext >= 12) {
        p.have_unix_mtime = true;
        p.unix_mtime = arc::Get32(&h[ext + 2]);
        p.unix_mode = arc::Get16(&h[ext + 6]);
      }
    }
  } else {
    if (27 + nlen > hsize) return HeaderStatus::kDamaged;
    base_name.assign(reinterpret_cast<const char*>(&h[22]), nlen);
    e->crc = arc::Get16(&h[22 + nlen]);
    e->os = h[24 + nlen];
    uint64_t next = arc::Get16(&h[hsize - 2]);
    uint64_t pos = off + hsize;
    int count = 0;
    std::vector<uint8_t> x;
    while (next) {
      if (next < 3 || ++count > kMaxExtensions || ext_total + next > kMaxHeaderBytes || pos + next > size)
        return HeaderStatus::kDamaged;
      if (!ReadBytes(src, pos, static_cast<size_t>(next), &x)) return HeaderStatus::kReadError;
      ParseExt(x.data(), x.size() - 2, 0, &p);
      ext_total += next;
      pos += next;
      next = arc::Get16(&x[x.size() - 2]);
    }
    if (ext_total > packed_field) return HeaderStatus::kDamaged;
    header_size += ext_total;
    // A header CRC in a level-1 header is not checked: the base header's checksum covers it.
    p.have_hcrc = false;
  }
  e->packed = packed_field - ext_total;
  e->header_size = header_size;
  Finish(p, base_name, e);
  return HeaderStatus::kOk;
}

HeaderStatus ReadLevel23(arc::ArchiveSource& src, uint64_t off, const uint8_t* base26, Entry* e) {
  const uint64_t size = src.Size();
  int level = base26[20];
  uint64_t total;
  size_t first_next_at, ext_start, next_width;
  if (level == 2) {
    total = arc::Get16(base26);
    first_next_at = 24;
    ext_start = 26;
    next_width = 2;
  } else {
    if (arc::Get16(base26) != 4 || off + 32 > size) return HeaderStatus::kDamaged;
    uint8_t more[8];
    if (!src.ReadAt(off + 24, more, 8)) return HeaderStatus::kReadError;
    total = arc::Get32(more);
    first_next_at = 28;
    ext_start = 32;
    next_width = 4;
  }
  if (total < ext_start || total > kMaxHeaderBytes || off + total > size) return HeaderStatus::kDamaged;
  std::vector<uint8_t> h;
  if (!ReadBytes(src, off, static_cast<size_t>(total), &h)) return HeaderStatus::kReadError;
  auto next_at = [&](size_t at) -> uint64_t { return next_width == 2 ? arc::Get16(&h[at]) : arc::Get32(&h[at]); };
  Parsed p;
  uint64_t next = next_at(first_next_at);
  size_t pos = ext_start;
  int count = 0;
  while (next) {
    if (next < 1 + next_width || ++count > kMaxExtensions) return HeaderStatus::kDamaged;
    if (pos + next > h.size()) {
      // Some writers (OS-9/68k LHa) leave the extension headers out of the level-2 size: the chain
      // decides where the data starts.
      if (pos + next > kMaxHeaderBytes || off + pos + next > size) return HeaderStatus::kDamaged;
      size_t have = h.size();
      h.resize(static_cast<size_t>(pos + next));
      if (!src.ReadAt(off + have, h.data() + have, h.size() - have)) return HeaderStatus::kReadError;
    }
    size_t this_len = static_cast<size_t>(next);
    ParseExt(&h[pos], this_len - next_width, pos, &p);
    next = next_at(pos + this_len - next_width);
    pos += this_len;
  }
  if (p.have_hcrc) {
    h[p.hcrc_pos] = 0;
    h[p.hcrc_pos + 1] = 0;
    if (Crc16(0, h.data(), h.size()) != p.hcrc) return HeaderStatus::kDamaged;
  }
  e->level = level;
  e->packed = arc::Get32(&h[7]);
  e->original = arc::Get32(&h[11]);
  e->unix_mtime = arc::Get32(&h[15]);
  e->times.modified = e->unix_mtime ? arc::UnixToFileTime(e->unix_mtime) : 0;
  e->crc = arc::Get16(&h[21]);
  e->os = h[23];
  e->header_size = std::max<uint64_t>(total, pos);
  Finish(p, std::string(), e);
  return HeaderStatus::kOk;
}

}  // namespace

HeaderStatus ReadHeader(arc::ArchiveSource& src, uint64_t off, Entry* e) {
  *e = Entry();
  const uint64_t size = src.Size();
  if (off >= size) return HeaderStatus::kEnd;
  uint8_t base[26] = {};
  size_t n = static_cast<size_t>(std::min<uint64_t>(26, size - off));
  if (!src.ReadAt(off, base, n)) return HeaderStatus::kReadError;
  if (base[0] == 0) return HeaderStatus::kEnd;
  if (n < 22) return HeaderStatus::kDamaged;
  if (base[2] != '-' || base[6] != '-') return HeaderStatus::kDamaged;
  e->method_id.assign(reinterpret_cast<const char*>(base + 2), 5);
  e->method = MethodFromId(e->method_id);
  e->header_offset = off;
  HeaderStatus st;
  switch (base[20]) {
    case 0:
    case 1:
      st = ReadLevel01(src, off, base, e);
      break;
    case 2:
    case 3:
      if (n < 26) return HeaderStatus::kDamaged;
      st = ReadLevel23(src, off, base, e);
      break;
    default:
      return HeaderStatus::kDamaged;
  }
  if (st != HeaderStatus::kOk) return st;
  e->data_offset = off + e->header_size;
  if (e->method == Method::kDir && !e->is_symlink) e->is_dir = true;
  return HeaderStatus::kOk;
}

namespace {

// Reads the headers from `start` on; *end is where the walk stopped (the end mark or the file's end).
int ScanFrom(arc::ArchiveSource& src, uint64_t start, Archive* out, uint64_t* end, uint64_t* budget = nullptr) {
  out->entries.clear();
  out->start = start;
  const uint64_t size = src.Size();
  uint64_t off = start;
  Entry e;
  *end = start;
  while (true) {
    *end = off;
    if (budget && (*budget)-- == 0) return arc::kErrLimit;
    HeaderStatus st = ReadHeader(src, off, &e);
    if (st == HeaderStatus::kEnd) break;
    if (st == HeaderStatus::kReadError) return arc::kErrRead;
    if (st != HeaderStatus::kOk) return out->entries.empty() ? arc::kErrNotArchive : arc::kErrDamaged;
    if (e.data_offset > size || e.packed > size - e.data_offset) return arc::kErrDamaged;
    if (out->entries.size() >= (1u << 20)) return arc::kErrLimit;
    off = e.data_offset + e.packed;
    out->entries.push_back(e);
  }
  *end = off;
  return out->entries.empty() ? arc::kErrNotArchive : arc::kOk;
}

}  // namespace

int ScanArchive(arc::ArchiveSource& src, Archive* out, bool allow_prefix) {
  const uint64_t size = src.Size();
  uint64_t end = 0;
  Entry e;
  HeaderStatus st = ReadHeader(src, 0, &e);
  if (st == HeaderStatus::kReadError) return arc::kErrRead;
  if (st == HeaderStatus::kOk) return ScanFrom(src, 0, out, &end);
  uint8_t head[7] = {};
  bool looks = size >= 7 && src.ReadAt(0, head, 7) && head[2] == '-' && head[3] == 'l' && head[6] == '-';
  if (looks) return arc::kErrDamaged;  // a real first header that is broken: no guessing further on
  if (!allow_prefix) return arc::kErrNotArchive;
  // Another kind of archive may hold an LZH file stored as it is: that does not make it one.
  static const char* const kOtherKinds[] = {"PK\x03\x04", "PK\x05\x06", "7z\xBC\xAF", "Rar!"};
  for (const char* sig : kOtherKinds) {
    size_t n = std::strlen(sig);
    if (size >= n && std::memcmp(head, sig, n) == 0) return arc::kErrNotArchive;
  }
  // A self-extractor stub or other prefix: the first header that reads and whose archive reads to
  // its end. A stub may carry a small archive of its own (a usage text) before the real one: an
  // archive that ends long before the file does is taken only when nothing follows it.
  const uint64_t limit = std::min<uint64_t>(size, 4u << 20);
  std::vector<uint8_t> buf(64 * 1024 + 8);
  Archive fallback;
  bool have_fallback = false;
  uint64_t skip_to = 0;
  uint64_t budget = 1 << 20;
  std::set<uint64_t> walked;
  for (uint64_t at = 0; at < limit; at += 64 * 1024) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
    if (!src.ReadAt(at, buf.data(), n)) return arc::kErrRead;
    for (size_t i = 0; i + 7 <= n && i < 64 * 1024; i++) {
      if (buf[i + 2] != '-' || buf[i + 3] != 'l' || buf[i + 6] != '-') continue;
      if (at + i < skip_to || walked.count(at + i)) continue;
      if (ReadHeader(src, at + i, &e) != HeaderStatus::kOk) continue;
      // Bounded work on hostile input: a budget of headers for the whole search, and no new try at
      // a header of a chain already walked (it leads to the same end).
      Archive a;
      uint64_t a_end = 0;
      int rc = ScanFrom(src, at + i, &a, &a_end, &budget);
      if (rc == arc::kErrLimit) return arc::kErrNotArchive;
      if (rc != arc::kOk) {
        for (const Entry& x : a.entries) walked.insert(x.header_offset);
        continue;
      }
      if (a_end + 1 + 64 >= size) {
        *out = std::move(a);
        return arc::kOk;
      }
      if (!have_fallback) {
        fallback = std::move(a);
        have_fallback = true;
      }
      skip_to = std::max(skip_to, a_end);
    }
  }
  if (!have_fallback) return arc::kErrNotArchive;
  *out = std::move(fallback);
  return arc::kOk;
}

namespace {

// The Windows times (27 bytes a member) only when they hold what the header's Unix time cannot: a
// creation time of its own, or a modification time outside the 32-bit Unix range. Otherwise the
// modification time is kept to the second, the resolution every LHA reader restores and `u`
// compares at.
bool NeedsWindowsTimes(const arc::FileTimes& t) {
  if (!t.modified) return false;
  if (t.created && t.created != t.modified) return true;
  const int64_t unix_time = arc::FileTimeToUnix(t.modified);
  return unix_time <= 0 || unix_time > 0xFFFFFFFFll;
}

}  // namespace

bool BuildLevel2Header(const NewHeader& nh, std::vector<uint8_t>* out) {
  std::vector<std::string> parts;
  {
    size_t start = 0;
    for (size_t i = 0; i <= nh.name.size(); i++) {
      if (i == nh.name.size() || nh.name[i] == '/') {
        if (i > start) parts.push_back(nh.name.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  if (parts.empty()) return false;
  // Names are code page 932, as every LZH reader on Windows expects. A name it cannot hold is
  // stored in UTF-8 under the OS id of LHa for UNIX ('U'), whose names readers take as UTF-8
  // (lhasa writes them out as they are, this reader decodes them); the whole name, folders too.
  bool utf8 = false;
  for (const std::string& part : parts) {
    bool lossless = true;
    arc::Utf8ToCp932(part, &lossless);
    if (!lossless) utf8 = true;
  }
  std::string dir, file;
  for (size_t i = 0; i < parts.size(); i++) {
    std::string c = utf8 ? parts[i] : arc::Utf8ToCp932(parts[i]);
    if (nh.is_dir || i + 1 < parts.size()) {
      dir += c;
      dir += '\xFF';
    } else {
      file = c;
    }
  }
  struct Ext {
    uint8_t type;
    std::vector<uint8_t> data;
  };
  std::vector<Ext> exts;
  exts.push_back({0x00, {0, 0}});
  exts.push_back({0x01, std::vector<uint8_t>(file.begin(), file.end())});
  if (!dir.empty()) exts.push_back({0x02, std::vector<uint8_t>(dir.begin(), dir.end())});
  // The attributes only when they are not what a new file (the archive bit) or folder (none) gets
  // anyway: a reader without the extension leaves them so.
  const uint32_t attributes = nh.attributes & 0x27;
  if (attributes != (nh.is_dir ? 0u : 0x20u)) {
    std::vector<uint8_t> a;
    arc::Append16(&a, attributes | (nh.is_dir ? 0x10 : 0));
    exts.push_back({0x40, a});
  }
  if (NeedsWindowsTimes(nh.times)) {
    std::vector<uint8_t> t;
    arc::Append64(&t, nh.times.created ? nh.times.created : nh.times.modified);
    arc::Append64(&t, nh.times.modified);
    // The last access is not kept: reading the file to archive it changes it, and the same tree
    // should give the same archive.
    arc::Append64(&t, nh.times.modified);
    exts.push_back({0x41, t});
  }
  bool big = nh.packed > 0xFFFFFFFFull || nh.original > 0xFFFFFFFFull;
  if (big) {
    std::vector<uint8_t> s;
    arc::Append64(&s, nh.packed);
    arc::Append64(&s, nh.original);
    exts.push_back({0x42, s});
  }
  std::vector<uint8_t> h;
  h.reserve(64 + file.size() + dir.size());
  arc::Append16(&h, 0);  // total size, set below
  const char* id = MethodId(nh.is_dir ? Method::kDir : nh.method);
  h.insert(h.end(), id, id + 5);
  arc::Append32(&h, static_cast<uint32_t>(nh.packed));
  arc::Append32(&h, static_cast<uint32_t>(nh.original));
  int64_t mtime = nh.times.modified ? arc::FileTimeToUnix(nh.times.modified) : 0;
  if (mtime < 0) mtime = 0;
  if (mtime > 0xFFFFFFFFll) mtime = 0xFFFFFFFFll;
  arc::Append32(&h, static_cast<uint32_t>(mtime));
  h.push_back(0x20);
  h.push_back(2);
  arc::Append16(&h, nh.crc);
  h.push_back(utf8 ? 'U' : 'W');
  arc::Append16(&h, static_cast<uint32_t>(1 + exts[0].data.size() + 2));
  size_t crc_pos = 0;
  for (size_t i = 0; i < exts.size(); i++) {
    if (exts[i].type == 0x00) crc_pos = h.size() + 1;
    h.push_back(exts[i].type);
    h.insert(h.end(), exts[i].data.begin(), exts[i].data.end());
    size_t next = i + 1 < exts.size() ? 1 + exts[i + 1].data.size() + 2 : 0;
    if (next > 0xFFFF) return false;
    arc::Append16(&h, static_cast<uint32_t>(next));
  }
  // A low size byte of 0 would read as the end mark: one byte of padding avoids it.
  if ((h.size() & 0xFF) == 0) h.push_back(0);
  if (h.size() > 0xFFFF) return false;
  h[0] = static_cast<uint8_t>(h.size());
  h[1] = static_cast<uint8_t>(h.size() >> 8);
  uint16_t hc = Crc16(0, h.data(), h.size());
  h[crc_pos] = static_cast<uint8_t>(hc);
  h[crc_pos + 1] = static_cast<uint8_t>(hc >> 8);
  *out = std::move(h);
  return true;
}

}  // namespace lzh
