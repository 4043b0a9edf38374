/*
 * Turns raw tar header blocks and pax record text into plain values, without reading input or
 * keeping state between calls. ParseNumber is the shared base: the checksum test and ParseHeader
 * both read their fields through it. ParseHeader does not look at the checksum, so a caller runs
 * ChecksumMatches on the block first. ParsePax merges into what its caller passes, so records from
 * several headers can add up.
 */
#include "tar_header.h"

#include <cstring>

namespace tar {

namespace {

constexpr size_t kChecksumAt = 148, kChecksumWidth = 8;

// A field that fills its width has no NUL, so the width ends it: a 100-byte name comes back whole.
std::string Field(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

bool IsZeroBlock(const uint8_t* block) {
  for (size_t i = 0; i < kBlock; ++i)
    if (block[i]) return false;
  return true;
}

bool ParseNumber(const uint8_t* f, size_t width, uint64_t* out) {
  if (width == 0) return false;
  if (f[0] & 0x80) {
    // Base-256, big-endian, the first byte's high bit the mark; negative values are refused.
    if (f[0] & 0x40) return false;
    uint64_t v = f[0] & 0x3F;
    for (size_t i = 1; i < width; ++i) {
      // Tested before the shift: v below 2^55 stays below 2^63 after taking eight more bits, so
      // none is lost.
      if (v >> 55) return false;
      v = (v << 8) | f[i];
    }
    if (v >> 63) return false;
    *out = v;
    return true;
  }
  size_t i = 0;
  while (i < width && (f[i] == ' ' || f[i] == 0)) ++i;
  uint64_t v = 0;
  bool digits = false;
  for (; i < width && f[i] >= '0' && f[i] <= '7'; ++i) {
    // The same bound for octal: v below 2^60 gives at most 2^63 - 1 after the next digit.
    if (v >> 60) return false;
    v = v * 8 + (f[i] - '0');
    digits = true;
  }
  // Only blanks and NULs may follow the digits, so "12 3" and "128" are refused, while a wholly
  // blank field gives 0.
  for (; i < width; ++i)
    if (f[i] != ' ' && f[i] != 0) return false;
  *out = digits ? v : 0;
  return true;
}

bool ChecksumMatches(const uint8_t* block) {
  uint64_t stored;
  if (!ParseNumber(block + kChecksumAt, kChecksumWidth, &stored)) return false;
  // The checksum field must hold digits (an all-blank field is no header).
  bool any = false;
  for (size_t i = 0; i < kChecksumWidth; ++i) any |= block[kChecksumAt + i] >= '0' && block[kChecksumAt + i] <= '7';
  if (!any) return false;
  uint64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    uint8_t b = (i >= kChecksumAt && i < kChecksumAt + kChecksumWidth) ? ' ' : block[i];
    unsigned_sum += b;
    // The two sums differ only for bytes from 0x80 up: 0xE9 adds 233 to one and -23 to the other.
    signed_sum += static_cast<int8_t>(b);
  }
  return stored == unsigned_sum || static_cast<int64_t>(stored) == signed_sum;
}

bool ParseHeader(const uint8_t* b, Header* h) {
  *h = Header();
  h->ustar = std::memcmp(b + 257, "ustar", 6) == 0;  // "ustar\0": POSIX; GNU writes "ustar  \0"
  h->name = Field(b, 100);
  if (h->ustar) {
    std::string prefix = Field(b + 345, 155);
    if (!prefix.empty()) h->name = prefix + "/" + h->name;
  }
  h->linkname = Field(b + 157, 100);
  h->type = static_cast<char>(b[156]);
  uint64_t mode, size, mtime;
  if (!ParseNumber(b + 100, 8, &mode) || !ParseNumber(b + 124, 12, &size) || !ParseNumber(b + 136, 12, &mtime))
    return false;
  h->mode = static_cast<uint32_t>(mode & 07777);
  h->size = size;
  h->mtime = static_cast<int64_t>(mtime);
  return true;
}

bool ParsePax(std::string_view data, PaxRecords* out) {
  while (!data.empty()) {
    // Trailing NULs (some writers pad the block) end the records.
    if (data[0] == 0) return true;
    size_t sp = data.find(' ');
    if (sp == std::string_view::npos || sp == 0 || sp > 20) return false;
    uint64_t len = 0;
    for (size_t i = 0; i < sp; ++i) {
      if (data[i] < '0' || data[i] > '9') return false;
      len = len * 10 + (data[i] - '0');
    }
    // len counts the whole record, its own digits and newline included: "12 path=a/b\n" is 12
    // bytes, with sp 2 and 8 bytes of key and value. The lower bound keeps len - sp - 2 from going
    // below zero.
    if (len <= sp + 1 || len > data.size() || data[len - 1] != '\n') return false;
    std::string_view rec = data.substr(sp + 1, len - sp - 2);
    data.remove_prefix(len);
    size_t eq = rec.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view key = rec.substr(0, eq), value = rec.substr(eq + 1);
    if (key == "path") {
      out->has_path = true;
      out->path = std::string(value);
    } else if (key == "linkpath") {
      out->has_linkpath = true;
      out->linkpath = std::string(value);
    } else if (key == "size") {
      uint64_t v = 0;
      // Eighteen digits stay below 10^18, so v cannot overflow.
      if (value.empty() || value.size() > 18) return false;
      for (char c : value) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
      }
      out->has_size = true;
      out->size = v;
    } else if (key == "mtime") {
      // Seconds with an optional fraction; a time before 1970 ("-12.5") is kept as whole seconds.
      bool neg = !value.empty() && value[0] == '-';
      if (neg) value.remove_prefix(1);
      size_t dot = value.find('.');
      std::string_view whole = value.substr(0, dot), frac = dot == std::string_view::npos ? "" : value.substr(dot + 1);
      if (whole.empty() || whole.size() > 15) return false;
      int64_t s = 0;
      for (char c : whole) {
        if (c < '0' || c > '9') return false;
        s = s * 10 + (c - '0');
      }
      uint32_t ns = 0;
      // Short fractions are filled with zeros (".5" gives 500000000 ns); digits past the ninth are
      // dropped unread.
      for (size_t i = 0; i < 9; ++i) {
        char c = i < frac.size() ? frac[i] : '0';
        if (c < '0' || c > '9') return false;
        ns = ns * 10 + (c - '0');
      }
      out->has_mtime = true;
      out->mtime = neg ? -s : s;
      out->mtime_ns = neg ? 0 : ns;
    } else if (key == "hdrcharset") {
      out->binary_names = value == "BINARY";
    }
  }
  return true;
}

}  // namespace tar
