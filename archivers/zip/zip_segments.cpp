/*
 * Collects the files of a split ZIP from the path of one of them, joins them into one byte range
 * and extracts from that. ExtractSplit drives it: IsSegmentOfSplitZip gathers the paths in order,
 * SegmentSource opens them and sums their sizes into start offsets, and ExtractAll reads through
 * that source. Where offsets count per segment, the start offsets are handed on too.
 */
#include "zip_segments.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "archivers/common/byte_order.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"

namespace fs = std::filesystem;

namespace zip {

namespace {

// all_of is true for an empty range, so empty text is refused separately.
bool AllDigits(const std::wstring& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

bool StartsAsFirstSegment(const fs::path& p) {
  uint8_t b[4];
  if (!arc::IsRegularFile(p) || !arc::ReadRange(p, 0, b, 4)) return false;
  const uint32_t sig = arc::Get32(b);
  return sig == 0x08074B50 || sig == 0x04034B50;  // span marker, local header
}

// Appends rather than replaces, so a stem that still has a dot keeps it: name.zip and .001 give
// name.zip.001.
fs::path WithExtension(const fs::path& stem_path, const std::wstring& ext) {
  fs::path p = stem_path;
  p += ext;
  return p;
}

std::wstring Number(const wchar_t* format, unsigned n) {
  wchar_t buf[16];
  std::swprintf(buf, 16, format, n);
  return buf;
}

}  // namespace

bool IsSegmentOfSplitZip(const fs::path& path, Segments* set) {
  Segments found;
  const std::wstring ext = path.extension().wstring();  // ".z01", ".zip", ".001"
  if (ext.size() < 2) return false;
  const std::wstring lower = Lower(ext);
  const fs::path stem = fs::path(path).replace_extension();
  // The case of this one letter decides the whole lookup: name.Z02 leads to .Z01 and .ZIP, which
  // matters where file names are case-sensitive.
  const bool upper = ext[1] == L'Z';
  const std::wstring z = upper ? L".Z" : L".z";
  if ((lower[1] == L'z' && AllDigits(lower.substr(2)) && lower.size() >= 4) || lower == L".zip") {
    // name.z01 ... name.zip
    if (!StartsAsFirstSegment(WithExtension(stem, z + L"01"))) return false;
    // The first gap ends the run. Numbers have at least two digits: 7 gives .z07, 100 gives .z100.
    for (unsigned n = 1; n < 100000; ++n) {
      fs::path p = WithExtension(stem, n < 100 ? z + Number(L"%02u", n) : z + Number(L"%u", n));
      if (!arc::IsRegularFile(p)) break;
      found.paths.push_back(p);
    }
    fs::path last = WithExtension(stem, upper ? L".ZIP" : L".zip");
    if (arc::IsRegularFile(last)) found.paths.push_back(last);
    found.per_segment_offsets = true;
  } else if (lower.size() == 4 && AllDigits(lower.substr(1)) && Lower(stem.extension().wstring()) == L".zip") {
    // name.zip.001, name.zip.002, ...
    if (!StartsAsFirstSegment(WithExtension(stem, L".001"))) return false;
    for (unsigned n = 1; n < 1000; ++n) {
      fs::path p = WithExtension(stem, Number(L".%03u", n));
      if (!arc::IsRegularFile(p)) break;
      found.paths.push_back(p);
    }
  } else {
    return false;
  }
  // A refused path leaves the caller's set untouched.
  if (set) *set = std::move(found);
  return true;
}

SegmentSource::SegmentSource(const Segments& set) {
  for (const fs::path& p : set.paths) {
    auto f = std::make_unique<arc::File>();
    if (!f->OpenRead(p)) {
      ok_ = false;
      return;
    }
    starts_.push_back(size_);
    sizes_.push_back(f->Size());
    size_ += sizes_.back();
    files_.push_back(std::move(f));
  }
}

bool SegmentSource::ReadAt(uint64_t offset, void* buf, size_t n) {
  // Comparing n with the bytes left avoids an overflow in offset + n.
  if (!ok_ || offset > size_ || n > size_ - offset) return false;
  uint8_t* out = static_cast<uint8_t*>(buf);
  // Picks the last segment that starts at or before offset. With starts 0 and 100, reading 20
  // bytes at 90 takes 10 from segment 0, then 10 from the start of segment 1. An empty segment on
  // the way gives a take of 0 and is passed over.
  size_t k = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1;
  while (n > 0) {
    if (k >= files_.size()) return false;
    const uint64_t at = offset - starts_[k];
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, sizes_[k] - at));
    if (take && !files_[k]->ReadAt(at, out, take)) return false;
    out += take;
    offset += take;
    n -= take;
    ++k;
  }
  return true;
}

int ExtractSplit(const fs::path& path, const fs::path& output, arc::JobHost& host, const ExtractOptions& options) {
  Segments set;
  if (!arc::Stat(path).exists) return arc::kErrNotFound;
  if (!IsSegmentOfSplitZip(path, &set) || set.paths.empty()) return arc::kErrNotArchive;
  SegmentSource src(set);
  if (!src.ok()) return arc::kErrRead;
  ExtractOptions o = options;
  if (set.per_segment_offsets) {
    // Without its last segment (name.zip) the set has no directory.
    const std::wstring last = Lower(set.paths.back().extension().wstring());
    if (last != L".zip") return arc::kErrDamaged;
    // This points into src, which must outlive the ExtractAll call.
    o.disks = &src.starts();
  }
  int rc = ExtractAll(src, output, host, o);
  // A set cut short of its last segments has no end record where one is looked for.
  return rc == arc::kErrNotArchive ? arc::kErrDamaged : rc;
}

}  // namespace zip
