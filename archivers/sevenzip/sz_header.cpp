/*
 * Parses the fixed start header and then the header it points to, down to a list of files that
 * each know their folder and substream. ParseStartHeader locates the next header; ParseHeader
 * walks its property ids with a Reader and hands each section to its own function. A fault sticks
 * in the Reader, so those functions test ok() at loops and exits instead of after each read.
 * Folder sizes are needed to cut substreams, and MapFiles joins files to substreams last, when
 * both lists are complete.
 */
#include "archivers/sevenzip/sz_header.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "archivers/common/byte_order.h"
#include "archivers/common/errors.h"
#include "archivers/sevenzip/sz_text.h"

namespace sevenzip {
namespace {

// The ids tag sections at several levels, and where one is met decides its meaning: kCrc comes
// before the CRCs of packed streams, of folders or of substreams.
enum Property : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kCTime = 0x12,
  kATime = 0x13,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
  kDummy = 0x19,
};

// These bounds keep the pairwise checks on a folder small. A chain of 64 coders also reaches only
// depth 63 in FolderDecoder::BuildOut, within its guard.
constexpr uint32_t kMaxCoders = 64, kMaxStreams = 64;
constexpr uint64_t kMaxItems = 1u << 24;  // files, folders, streams: more is no archive a job should hold

// Reads the header's bytes; the first fault sticks and every later read gives zeros.
class Reader {
 public:
  // The bytes are borrowed, not copied, and must outlive the Reader.
  explicit Reader(std::string_view b) : p_(reinterpret_cast<const uint8_t*>(b.data())), n_(b.size()) {}
  bool ok() const { return rc_ == arc::kOk; }
  int rc() const { return rc_; }
  // Keeps the first code, so a kErrLimit isn't replaced by the kErrDamaged of reads that follow.
  // Moving to the end is what makes those reads fail.
  void Fail(int rc = arc::kErrDamaged) {
    if (rc_ == arc::kOk) rc_ = rc;
    pos_ = n_;
  }
  size_t left() const { return n_ - pos_; }
  uint8_t Byte() {
    if (pos_ >= n_) {
      Fail();
      return 0;
    }
    return p_[pos_++];
  }
  // The leading one bits of the first byte count the bytes that follow, lowest first; the bits
  // after the first zero are the top of the value. For 81 02, one byte follows and gives 0x02,
  // then the low six bits of 0x81 add 1 << 8, so the result is 0x102, or 258. A first byte of FF
  // means eight full bytes.
  uint64_t Number() {
    const uint8_t first = Byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A count that must fit the bytes left (each item takes at least `min_bytes_per_8` bytes per 8).
  uint64_t Count(uint64_t most = kMaxItems) {
    const uint64_t v = Number();
    // Checked before anything is allocated by the count. Up to eight items per byte left may be
    // real, as bit lists take one bit each: with 10 bytes left, 88 passes and 89 is damage. A
    // refused count comes back as 0, so the caller's loops and lists are empty.
    if (v > most) Fail(arc::kErrLimit);
    else if (v > left() * 8 + 8) Fail();
    return ok() ? v : 0;
  }
  uint32_t U32() {
    uint8_t b[4];
    Bytes(b, 4);
    return arc::Get32(b);
  }
  uint64_t U64() {
    uint8_t b[8];
    Bytes(b, 8);
    return arc::Get64(b);
  }
  void Bytes(void* out, size_t k) {
    if (k > left()) {
      Fail();
      // Zeroed so that U32 and U64 give 0 after a fault instead of stray stack bytes.
      std::memset(out, 0, k);
      return;
    }
    std::memcpy(out, p_ + pos_, k);
    pos_ += k;
  }
  std::string_view Span(uint64_t k) {
    // Compared at 64 bits before the casts below, so a huge length can't be cut down to one that
    // fits. The view points into the header's bytes.
    if (k > left()) {
      Fail();
      return {};
    }
    std::string_view s(reinterpret_cast<const char*>(p_ + pos_), static_cast<size_t>(k));
    pos_ += static_cast<size_t>(k);
    return s;
  }
  void Skip(uint64_t k) { Span(k); }
  void Expect(uint8_t id) {
    if (Byte() != id) Fail();
  }
  // Bits run from the high end of each byte: A0 sets items 0 and 2. Each call starts on a fresh
  // byte, so 10 items use two. The result has `count` entries even after a fault, and callers
  // index it on that ground.
  std::vector<bool> Bits(size_t count) {
    std::vector<bool> v(count);
    uint8_t b = 0, mask = 0;
    for (size_t i = 0; i < count && ok(); ++i) {
      if (mask == 0) {
        b = Byte();
        mask = 0x80;
      }
      v[i] = (b & mask) != 0;
      mask >>= 1;
    }
    return v;
  }
  std::vector<bool> Defined(size_t count) {
    // A nonzero byte means that all items are defined and no bit list follows.
    if (Byte() != 0) return std::vector<bool>(count, true);
    return Bits(count);
  }

 private:
  const uint8_t* p_;
  size_t n_, pos_ = 0;
  int rc_ = arc::kOk;
};

// Only defined items have a CRC in the header: three items with one undefined take 8 bytes, not
// 12. Both lists still get `count` entries.
void ReadDigests(Reader& r, size_t count, std::vector<bool>* defined, std::vector<uint32_t>* crcs) {
  *defined = r.Defined(count);
  crcs->assign(count, 0);
  for (size_t i = 0; i < count && r.ok(); ++i)
    if ((*defined)[i]) (*crcs)[i] = r.U32();
}

void ReadPackInfo(Reader& r, StreamsInfo* s) {
  s->pack_pos = r.Number();
  const uint64_t n = r.Count();
  s->pack_sizes.assign(n, 0);
  for (;;) {
    const uint8_t id = r.Byte();
    if (!r.ok() || id == kEnd) break;
    if (id == kSize) {
      for (uint64_t& v : s->pack_sizes) v = r.Number();
    } else if (id == kCrc) {
      std::vector<bool> d;
      std::vector<uint32_t> c;
      ReadDigests(r, n, &d, &c);  // packed streams' CRCs: the unpacked data is checked instead
    } else {
      r.Fail();
    }
  }
}

// Checks a folder's coders and bindings: every stream bound once at most, one output left unbound,
// and every coder reached exactly once from it (no loop, no coder feeding two others, none left over).
void CheckFolder(Reader& r, Folder* f, uint32_t total_in, uint32_t total_out) {
  // in_bound holds the out stream that feeds each in stream, or -1; out_bound only marks the out
  // streams already taken.
  std::vector<int> in_bound(total_in, -1), out_bound(total_out, 0);
  for (const BindPair& bp : f->bind_pairs) {
    // The range tests must stay first, as the lookups after them use the same indices.
    if (bp.in_index >= total_in || bp.out_index >= total_out || in_bound[bp.in_index] >= 0 || out_bound[bp.out_index])
      return r.Fail();
    in_bound[bp.in_index] = static_cast<int>(bp.out_index);
    out_bound[bp.out_index] = 1;
  }
  for (uint32_t p : f->packed_streams)
    if (p >= total_in || in_bound[p] >= 0) return r.Fail();
  // ReadFolder took as many packed streams as there are unbound in streams, so with no duplicates
  // each unbound one is fed exactly once.
  for (size_t i = 0; i < f->packed_streams.size(); ++i)
    for (size_t j = i + 1; j < f->packed_streams.size(); ++j)
      if (f->packed_streams[i] == f->packed_streams[j]) return r.Fail();
  int main_out = -1;
  for (uint32_t o = 0; o < total_out; ++o) {
    if (out_bound[o]) continue;
    if (main_out >= 0) return r.Fail();
    main_out = static_cast<int>(o);
  }
  if (main_out < 0) return r.Fail();
  f->main_out = static_cast<uint32_t>(main_out);
  // Stream index -> coder.
  std::vector<uint32_t> in_coder, out_coder, first_in;
  // Coders with 4 and 1 inputs give in_coder 0,0,0,0,1 and first_in 0,4, the same numbering that
  // FolderDecoder::Build uses.
  for (uint32_t c = 0; c < f->coders.size(); ++c) {
    first_in.push_back(static_cast<uint32_t>(in_coder.size()));
    for (uint32_t k = 0; k < f->coders[c].num_in; ++k) in_coder.push_back(c);
    for (uint32_t k = 0; k < f->coders[c].num_out; ++k) out_coder.push_back(c);
  }
  std::vector<int> seen(f->coders.size(), 0);
  std::vector<uint32_t> stack{out_coder[f->main_out]};
  size_t visited = 0;
  while (!stack.empty()) {
    const uint32_t c = stack.back();
    stack.pop_back();
    if (seen[c]++) return r.Fail();  // reached twice: a loop, or one output read twice
    ++visited;
    for (uint32_t k = 0; k < f->coders[c].num_in; ++k) {
      const int bound = in_bound[first_in[c] + k];
      if (bound >= 0) stack.push_back(out_coder[static_cast<uint32_t>(bound)]);
    }
  }
  // Coders that feed each other apart from the main output are never reached by the walk, so only
  // this count shows them.
  if (visited != f->coders.size()) return r.Fail();
}

void ReadFolder(Reader& r, Folder* f) {
  const uint64_t num_coders = r.Count(kMaxCoders);
  if (num_coders == 0) return r.Fail();
  uint32_t total_in = 0, total_out = 0;
  for (uint64_t i = 0; i < num_coders && r.ok(); ++i) {
    // The low four bits are the id's length, 0x10 says that stream counts follow and 0x20 that
    // properties do. So 23 03 01 01 05 starts an LZMA coder with one stream each way and five
    // property bytes.
    const uint8_t flags = r.Byte();
    if (flags & 0x80) return r.Fail(arc::kErrUnsupported);  // alternative methods: never written
    Coder c;
    c.method = std::string(r.Span(flags & 0x0F));
    if (flags & 0x10) {
      c.num_in = static_cast<uint32_t>(r.Count(kMaxStreams));
      c.num_out = static_cast<uint32_t>(r.Count(kMaxStreams));
    }
    if (flags & 0x20) c.props = std::string(r.Span(r.Number()));
    if (c.num_out == 0) return r.Fail();
    total_in += c.num_in;
    total_out += c.num_out;
    // Tested after each coder, while the sums are still small: each count is at most 64, so they
    // can't wrap.
    if (total_in > kMaxStreams || total_out > kMaxStreams) return r.Fail(arc::kErrLimit);
    f->coders.push_back(std::move(c));
  }
  if (!r.ok()) return;
  // One out stream stays free as the folder's output, so there is one pair fewer than out streams.
  for (uint32_t i = 0; i + 1 < total_out && r.ok(); ++i) {
    BindPair bp;
    // Clamped, not cut: a plain cast would turn 2^32 into the valid index 0, while UINT32_MAX
    // fails CheckFolder's range test.
    bp.in_index = static_cast<uint32_t>(std::min<uint64_t>(r.Number(), UINT32_MAX));
    bp.out_index = static_cast<uint32_t>(std::min<uint64_t>(r.Number(), UINT32_MAX));
    f->bind_pairs.push_back(bp);
  }
  // At least one in stream must be left for packed data; this also keeps the subtraction below
  // from wrapping.
  if (total_in < f->bind_pairs.size() + 1) return r.Fail();
  const size_t num_packed = total_in - f->bind_pairs.size();
  // With a single packed stream the header stores no index for it: it is the in stream that no
  // pair takes.
  if (num_packed == 1) {
    for (uint32_t i = 0; i < total_in; ++i) {
      bool bound = false;
      for (const BindPair& bp : f->bind_pairs) bound |= bp.in_index == i;
      if (!bound) {
        f->packed_streams.push_back(i);
        break;
      }
    }
    if (f->packed_streams.empty()) return r.Fail();
  } else {
    for (size_t i = 0; i < num_packed && r.ok(); ++i)
      f->packed_streams.push_back(static_cast<uint32_t>(std::min<uint64_t>(r.Number(), UINT32_MAX)));
  }
  if (r.ok()) CheckFolder(r, f, total_in, total_out);
  // One slot per out stream; ReadUnpackInfo fills them by their number, so they must exist before
  // it reads sizes.
  f->unpack_sizes.assign(total_out, 0);
}

void ReadUnpackInfo(Reader& r, StreamsInfo* s) {
  r.Expect(kFolder);
  const uint64_t n = r.Count();
  if (r.Byte() != 0) return r.Fail(arc::kErrUnsupported);  // folders kept elsewhere: never written
  s->folders.resize(n);
  for (Folder& f : s->folders) {
    if (!r.ok()) return;
    ReadFolder(r, &f);
  }
  r.Expect(kCodersUnpackSize);
  // The sizes come in one run after all the folder records, in folder order and then out stream
  // order.
  for (Folder& f : s->folders)
    for (uint64_t& v : f.unpack_sizes) v = r.Number();
  for (;;) {
    const uint8_t id = r.Byte();
    if (!r.ok() || id == kEnd) break;
    if (id == kCrc) {
      std::vector<bool> d;
      std::vector<uint32_t> c;
      ReadDigests(r, s->folders.size(), &d, &c);
      for (size_t i = 0; i < s->folders.size() && r.ok(); ++i) {
        s->folders[i].crc_defined = d[i];
        s->folders[i].crc = c[i];
      }
    } else {
      r.Fail();
    }
  }
}

void ReadSubStreamsInfo(Reader& r, StreamsInfo* s) {
  uint8_t id = r.Byte();
  // Without a kNumUnpackStream list each folder keeps its default of one substream.
  uint64_t total = s->folders.size();
  if (id == kNumUnpackStream) {
    total = 0;
    for (Folder& f : s->folders) {
      f.num_substreams = static_cast<uint32_t>(r.Count());
      total += f.num_substreams;
      if (total > kMaxItems) return r.Fail(arc::kErrLimit);
    }
    id = r.Byte();
  }
  s->substreams.clear();
  s->substreams.reserve(static_cast<size_t>(total));
  const bool sizes = id == kSize;
  for (const Folder& f : s->folders) {
    if (f.num_substreams == 0) continue;
    uint64_t sum = 0;
    // A folder's last size is not stored but is what remains: for 100 bytes in three parts, 30 and
    // 50 are read and the last is 20. A folder with one substream therefore needs no size list.
    for (uint32_t k = 0; k + 1 < f.num_substreams && r.ok(); ++k) {
      if (!sizes) return r.Fail();
      Substream ss;
      ss.size = r.Number();
      // `sum` never passes the folder's size, so the subtraction can't wrap, as adding the sizes
      // up could.
      if (ss.size > f.UnpackSize() - sum) return r.Fail();  // more than the folder holds
      sum += ss.size;
      s->substreams.push_back(ss);
    }
    Substream last;
    last.size = f.UnpackSize() - sum;
    // A lone substream is the whole folder, so the folder's CRC serves for it and the digest list
    // below leaves it out.
    if (f.num_substreams == 1 && f.crc_defined) {
      last.crc_defined = true;
      last.crc = f.crc;
    }
    s->substreams.push_back(last);
  }
  // `id` still holds kSize here; otherwise it is already the next id to handle.
  if (sizes) id = r.Byte();
  for (;;) {
    if (!r.ok() || id == kEnd) break;
    if (id != kCrc) return r.Fail();
    size_t unknown = 0;
    // The list covers only substreams with no CRC yet, so `k` moves on separately: with the first
    // of three known, its entries 0 and 1 go to the second and third.
    for (const Substream& ss : s->substreams) unknown += !ss.crc_defined;
    std::vector<bool> d;
    std::vector<uint32_t> c;
    ReadDigests(r, unknown, &d, &c);
    size_t k = 0;
    for (Substream& ss : s->substreams) {
      if (ss.crc_defined) continue;
      ss.crc_defined = d[k];
      ss.crc = c[k];
      ++k;
    }
    id = r.Byte();
  }
}

void ReadStreamsInfo(Reader& r, uint64_t archive_size, StreamsInfo* s) {
  bool have_sub = false;
  for (;;) {
    const uint8_t id = r.Byte();
    if (!r.ok() || id == kEnd) break;
    if (id == kPackInfo) ReadPackInfo(r, s);
    else if (id == kUnpackInfo) ReadUnpackInfo(r, s);
    else if (id == kSubStreamsInfo) {
      ReadSubStreamsInfo(r, s);
      have_sub = true;
    } else r.Fail();
  }
  if (!r.ok()) return;
  // With no substreams section, each folder's output is one substream with the folder's size and
  // CRC.
  if (!have_sub) {
    s->substreams.clear();
    for (const Folder& f : s->folders) {
      Substream ss;
      ss.size = f.UnpackSize();
      ss.crc_defined = f.crc_defined;
      ss.crc = f.crc;
      s->substreams.push_back(ss);
    }
  }
  // The packed streams lie inside the archive, and the folders use them all, in order.
  if (archive_size < kSignatureHeaderSize || s->pack_pos > archive_size - kSignatureHeaderSize) return r.Fail();
  uint64_t offset = kSignatureHeaderSize + s->pack_pos;
  std::vector<uint64_t> offsets;
  for (uint64_t size : s->pack_sizes) {
    // `offset` stays at or below archive_size, so this can't wrap. With 1000 bytes, pack_pos 0 and
    // sizes 400 and 500, the offsets are 32 and 432 and the end is 932.
    if (size > archive_size - offset) return r.Fail();
    offsets.push_back(offset);
    offset += size;
  }
  size_t next = 0;
  for (Folder& f : s->folders) {
    // Folders take packed streams in turn, and `next` never passes the list's end.
    if (f.packed_streams.size() > s->pack_sizes.size() - next) return r.Fail();
    f.first_pack = next;
    f.pack_offset = next < offsets.size() ? offsets[next] : offset;
    next += f.packed_streams.size();
  }
}

void ReadTimes(Reader& r, std::vector<FileEntry>* files, uint8_t id) {
  const std::vector<bool> d = r.Defined(files->size());
  if (r.Byte() != 0) return r.Fail(arc::kErrUnsupported);
  for (size_t i = 0; i < files->size() && r.ok(); ++i) {
    // An undefined item has no bytes in the list, so nothing may be read for it.
    if (!d[i]) continue;
    const uint64_t t = r.U64();
    arc::FileTimes& ft = (*files)[i].times;
    (id == kMTime ? ft.modified : id == kCTime ? ft.created : ft.accessed) = t;
  }
}

void ReadFilesInfo(Reader& r, Header* h) {
  const uint64_t n = r.Count();
  h->files.assign(n, FileEntry());
  std::vector<bool> empty_stream(n, false), empty_file, anti;
  size_t num_empty = 0;
  bool names = false;
  for (;;) {
    const uint8_t id = r.Byte();
    if (!r.ok() || id == kEnd) break;
    const uint64_t size = r.Number();
    // Each property gets a Reader over its declared size alone: it can't run into the next one,
    // and bytes it leaves unread are already passed in `r`.
    Reader p(r.Span(size));
    if (!r.ok()) return;
    switch (id) {
      case kEmptyStream:
        empty_stream = p.Bits(n);
        // The empty-file and anti lists have one bit per entry without a stream, so this count
        // must be known before either is read.
        num_empty = static_cast<size_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
        empty_file.assign(num_empty, false);
        anti.assign(num_empty, false);
        break;
      case kEmptyFile:
        empty_file = p.Bits(num_empty);
        break;
      case kAnti:
        anti = p.Bits(num_empty);
        break;
      case kName: {
        if (p.Byte() != 0) return r.Fail(arc::kErrUnsupported);
        std::string_view rest = p.Span(p.left());
        if (rest.size() % 2) return r.Fail();
        std::u16string units(rest.size() / 2, u'\0');
        std::memcpy(units.data(), rest.data(), rest.size());  // little-endian hosts only (x86, x64)
        size_t start = 0;
        // Names follow one another, each closed by a zero unit; a missing end is damage.
        for (FileEntry& f : h->files) {
          const size_t end = units.find(u'\0', start);
          if (end == std::u16string::npos) return r.Fail();
          f.name = Utf16LeToUtf8(units.data() + start, end - start);
          start = end + 1;
        }
        names = true;
        break;
      }
      case kCTime:
      case kATime:
      case kMTime:
        ReadTimes(p, &h->files, id);
        break;
      case kWinAttributes: {
        const std::vector<bool> d = p.Defined(n);
        if (p.Byte() != 0) return r.Fail(arc::kErrUnsupported);
        for (size_t i = 0; i < n && p.ok(); ++i) {
          if (!d[i]) continue;
          h->files[i].attributes = p.U32();
          h->files[i].attributes_defined = true;
        }
        break;
      }
      default:
        break;  // kDummy (padding), kStartPos, comments: nothing an extraction needs
    }
    // A fault inside the property is carried over to the outer Reader with its own code.
    if (!p.ok()) return r.Fail(p.rc());
  }
  if (!r.ok()) return;
  if (!names && n) return r.Fail();
  // `e` counts entries without a stream and indexes the two short lists. With empty_stream 0,1,1
  // and empty_file 0,1, the second entry is a directory and the third an empty file.
  size_t e = 0;
  for (size_t i = 0; i < n; ++i) {
    FileEntry& f = h->files[i];
    if (!empty_stream[i]) continue;
    f.has_stream = false;
    f.is_dir = !empty_file[e];
    f.is_anti = anti[e];
    ++e;
  }
  // 0x10 is the Windows directory attribute; it makes a directory only of an entry without data.
  for (FileEntry& f : h->files)
    if (f.attributes_defined && (f.attributes & 0x10)) f.is_dir = f.is_dir || !f.has_stream;
}

// Gives each file with data its substream; the counts must agree.
void MapFiles(Reader& r, Header* h) {
  const StreamsInfo& s = h->streams;
  size_t folder = 0, in_folder = 0, sub = 0;
  for (FileEntry& f : h->files) {
    if (!f.has_stream) continue;
    // A loop, since folders may have no substreams: with counts 2, 0, 1 the files with data get
    // folders 0, 0 and 2.
    while (folder < s.folders.size() && in_folder >= s.folders[folder].num_substreams) {
      ++folder;
      in_folder = 0;
    }
    if (folder >= s.folders.size() || sub >= s.substreams.size()) return r.Fail();
    f.folder = static_cast<uint32_t>(folder);
    f.index_in_folder = static_cast<uint32_t>(in_folder++);
    f.size = s.substreams[sub].size;
    f.crc_defined = s.substreams[sub].crc_defined;
    f.crc = s.substreams[sub].crc;
    ++sub;
  }
  // Substreams left over with no file to own them are damage too.
  if (sub != s.substreams.size()) return r.Fail();
}

}  // namespace

int ParseStartHeader(const uint8_t head[kSignatureHeaderSize], uint64_t file_size, StartHeader* out) {
  if (std::memcmp(head, kSignature, sizeof kSignature) != 0) return arc::kErrNotArchive;
  if (head[6] != 0) return arc::kErrUnsupported;
  // The CRC at byte 8 covers the 20 bytes from 12 to 31: the next header's offset, size and CRC.
  if (crc32(0, head + 12, 20) != arc::Get32(head + 8)) return arc::kErrDamaged;
  out->next_offset = arc::Get64(head + 12);
  out->next_size = arc::Get64(head + 20);
  out->next_crc = arc::Get32(head + 28);
  const uint64_t room = file_size - kSignatureHeaderSize;
  // The first test must lead, as `room` has wrapped if the file is under 32 bytes. The others
  // subtract so that no sum overflows: in a 1000-byte file `room` is 968, and offset 900 allows a
  // size up to 68.
  if (file_size < kSignatureHeaderSize || out->next_offset > room || out->next_size > room - out->next_offset)
    return arc::kErrDamaged;
  return arc::kOk;
}

int ParseHeader(std::string_view bytes, uint64_t archive_size, HeaderKind* kind, StreamsInfo* streams,
                Header* header) {
  Reader r(bytes);
  const uint8_t id = r.Byte();
  if (id == kEncodedHeader) {
    *kind = HeaderKind::kEncoded;
    *streams = StreamsInfo();
    ReadStreamsInfo(r, archive_size, streams);
    // An encoded header with no folder has nothing to decode the real header from.
    if (r.ok() && streams->folders.empty()) r.Fail();
    return r.rc();
  }
  if (id != kHeader) return arc::kErrDamaged;
  *kind = HeaderKind::kPlain;
  *header = Header();
  for (;;) {
    const uint8_t p = r.Byte();
    // Running out of bytes is a fault in Byte, so a header cut off before its kEnd isn't taken as
    // whole.
    if (!r.ok() || p == kEnd) break;
    if (p == kArchiveProperties) {
      for (;;) {
        const uint8_t t = r.Byte();
        if (!r.ok() || t == 0) break;
        r.Skip(r.Number());
      }
    } else if (p == kAdditionalStreamsInfo) {
      // Parsed only to get past it, but a fault inside still fails the header.
      StreamsInfo ignored;
      ReadStreamsInfo(r, archive_size, &ignored);
    } else if (p == kMainStreamsInfo) {
      ReadStreamsInfo(r, archive_size, &header->streams);
    } else if (p == kFilesInfo) {
      ReadFilesInfo(r, header);
    } else {
      r.Fail();
    }
  }
  if (r.ok()) MapFiles(r, header);
  return r.rc();
}

}  // namespace sevenzip
