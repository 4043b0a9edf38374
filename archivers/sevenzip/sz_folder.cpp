/*
 * Builds the decoding chain of one folder from the back: Build numbers the coders' streams,
 * refuses folders with a method it can't decode, then asks BuildOut for the folder's main output.
 * BuildOut has BuildIn make the coder's inputs, each another coder's output or a byte range of the
 * archive, before it makes the decoder that reads them. Decoding happens later, as reads on the
 * output pull bytes through the chain. Build is meant to run once per object, since it appends to
 * the stream tables, and the input must stay alive while the output is read.
 */
#include "archivers/sevenzip/sz_folder.h"

#include <cstdio>

#include "archivers/common/byte_order.h"
#include "archivers/common/errors.h"
#include "archivers/sevenzip/deflate_source.h"
#include "archivers/sevenzip/filter_sources.h"
#include "archivers/sevenzip/lzma_sources.h"

namespace sevenzip {
namespace {

// The Copy id is a single zero byte, so its length is given; built from the bare literal the
// string would stop at that byte and be empty.
const std::string kCopy("\x00", 1), kDelta("\x03"), kX86("\x04"), kBcj("\x03\x03\x01\x03"), kBcj2("\x03\x03\x01\x1B"),
    kLzma("\x03\x01\x01"), kLzma2("\x21"), kDeflate("\x04\x01\x08"), kAes("\x06\xF1\x07\x01");

struct Known {
  const char* id;
  size_t len;
  const char* name;
};
// Wider than what Supported accepts, so an error can name a method that isn't decoded, such as
// PPMD. Some filters stand here twice, under a one-byte and a four-byte id.
const Known kNames[] = {
    {"\x00", 1, "Copy"},          {"\x03", 1, "Delta"},          {"\x04", 1, "BCJ"},
    {"\x05", 1, "PPC"},           {"\x06", 1, "IA64"},           {"\x07", 1, "ARM"},
    {"\x08", 1, "ARMT"},          {"\x09", 1, "SPARC"},          {"\x0A", 1, "ARM64"},
    {"\x0B", 1, "RISCV"},         {"\x21", 1, "LZMA2"},          {"\x03\x01\x01", 3, "LZMA"},
    {"\x03\x03\x01\x03", 4, "BCJ"}, {"\x03\x03\x01\x1B", 4, "BCJ2"}, {"\x03\x03\x02\x05", 4, "PPC"},
    {"\x03\x03\x04\x01", 4, "IA64"}, {"\x03\x03\x05\x01", 4, "ARM"}, {"\x03\x03\x07\x01", 4, "ARMT"},
    {"\x03\x03\x08\x05", 4, "SPARC"}, {"\x03\x04\x01", 3, "PPMD"},  {"\x04\x01\x08", 3, "Deflate"},
    {"\x04\x01\x09", 3, "Deflate64"}, {"\x04\x02\x02", 3, "BZip2"}, {"\x06\xF1\x07\x01", 4, "7zAES"},
    {"\x02\x03\x02", 3, "Swap2"},  {"\x02\x03\x04", 3, "Swap4"},
};

// Fixes the stream counts too: BuildOut reads ins[0], and ins[0] to ins[3] for BCJ2, with no check
// of its own.
bool Supported(const Coder& c) {
  const std::string& m = c.method;
  if (c.num_out != 1) return false;
  if (m == kBcj2) return c.num_in == 4;
  if (c.num_in != 1) return false;
  return m == kCopy || m == kDelta || m == kX86 || m == kBcj || m == kLzma || m == kLzma2 || m == kDeflate ||
         m == kAes;
}

// A coder's output held to its declared size: one that ends early is damaged, and nothing past
// the size is given.
class SizedSource : public arc::ByteSource {
 public:
  SizedSource(arc::ByteSource* in, uint64_t size) : in_(in), left_(size) {}
  size_t Read(void* data, size_t size) override {
    if (error_ || left_ == 0) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, left_));
    const size_t n = in_->Read(data, want);
    if (n == 0) {
      // The inner source's own code wins; a plain end before the declared size, say after 60 of
      // 100 bytes, becomes kErrDamaged.
      error_ = in_->Error() ? in_->Error() : arc::kErrDamaged;
      return 0;
    }
    left_ -= n;
    return n;
  }
  int Error() const override { return error_; }

 private:
  arc::ByteSource* in_;
  uint64_t left_;
  int error_ = 0;
};

}  // namespace

std::string MethodName(const std::string& id) {
  for (const Known& k : kNames)
    if (id == std::string(k.id, k.len)) return k.name;
  // An id not in the table is spelled as its bytes: 03 04 02 gives "030402".
  std::string hex;
  char b[4];
  for (unsigned char c : id) {
    std::snprintf(b, sizeof b, "%02X", c);
    hex += b;
  }
  return hex.empty() ? "?" : hex;
}

int CheckSupported(const Folder& folder, std::string* method) {
  for (const Coder& c : folder.coders) {
    if (!Supported(c)) {
      *method = MethodName(c.method);
      return arc::kErrUnsupported;
    }
  }
  return arc::kOk;
}

bool IsEncrypted(const Folder& folder) {
  for (const Coder& c : folder.coders)
    if (c.method == kAes) return true;
  return false;
}

uint64_t FolderMemory(const Folder& folder) {
  uint64_t total = 0, out = 0;
  for (const Coder& c : folder.coders) {
    // `out` is the coder's first out stream, as unpack_sizes has one entry per out stream and not
    // per coder.
    const uint64_t size = folder.unpack_sizes[out];
    if (c.method == kLzma && c.props.size() == 5) {
      // The dictionary size is the four bytes after the first property byte.
      total += DecoderMemory(arc::Get32(c.props.data() + 1), size);
    } else if (c.method == kLzma2 && c.props.size() == 1) {
      uint32_t dict = 0;
      total += Lzma2DictSize(static_cast<uint8_t>(c.props[0]), &dict) ? DecoderMemory(dict, size) : 0;
    } else {
      total += 256 * 1024;  // buffers of filters, zlib, the cipher
    }
    out += c.num_out;
  }
  return total;
}

int FolderDecoder::Build(arc::ArchiveSource* input, const StreamsInfo& streams, size_t index, const KeySource& keys,
                         uint64_t memory_limit) {
  input_ = input;
  streams_ = &streams;
  folder_ = &streams.folders[index];
  keys_ = keys;
  memory_limit_ = memory_limit;
  uint32_t in = 0, out = 0;
  for (const Coder& c : folder_->coders) {
    // Streams are numbered across the folder in coder order: coders with 4 and 1 inputs get
    // first_in_ 0 and 4.
    first_in_.push_back(in);
    first_out_.push_back(out);
    in += c.num_in;
    out += c.num_out;
  }
  std::string method;
  // Checked before the chain is built, so an unsupported folder never leads to a request for a
  // key.
  int rc = CheckSupported(*folder_, &method);
  if (rc != arc::kOk) return rc;
  return BuildOut(folder_->main_out, 0, &output_);
}

// An in stream is fed by a bind pair or by a packed stream; one with neither is damage. Depth
// grows only here, on the step to another coder.
int FolderDecoder::BuildIn(uint32_t in_index, int depth, arc::ByteSource** made) {
  for (const BindPair& bp : folder_->bind_pairs)
    if (bp.in_index == in_index) return BuildOut(bp.out_index, depth + 1, made);
  for (size_t k = 0; k < folder_->packed_streams.size(); ++k) {
    if (folder_->packed_streams[k] != in_index) continue;
    uint64_t offset = folder_->pack_offset;
    // A folder's packed streams lie back to back: with pack_offset 32 and sizes 100, 50 and 20,
    // the third starts at 182.
    for (size_t j = 0; j < k; ++j) offset += streams_->pack_sizes[folder_->first_pack + j];
    owned_.push_back(std::make_unique<RangeSource>(input_, offset, streams_->pack_sizes[folder_->first_pack + k]));
    *made = owned_.back().get();
    return arc::kOk;
  }
  return arc::kErrDamaged;
}

int FolderDecoder::BuildOut(uint32_t out_index, int depth, arc::ByteSource** made) {
  if (depth > 64) return arc::kErrDamaged;  // the header's check rules out loops; this is a second guard
  size_t ci = 0;
  while (ci + 1 < folder_->coders.size() && first_out_[ci + 1] <= out_index) ++ci;
  const Coder& c = folder_->coders[ci];
  std::vector<arc::ByteSource*> ins(c.num_in);
  for (uint32_t k = 0; k < c.num_in; ++k) {
    int rc = BuildIn(first_in_[ci] + k, depth, &ins[k]);
    if (rc != arc::kOk) return rc;
  }
  const uint64_t size = folder_->unpack_sizes[out_index];
  const uint8_t* props = reinterpret_cast<const uint8_t*>(c.props.data());
  std::unique_ptr<arc::ByteSource> s;
  int rc = arc::kOk;
  if (c.method == kCopy) {
    // the packed bytes themselves
  } else if (c.method == kLzma) {
    rc = CreateLzmaSource(ins[0], props, c.props.size(), size, memory_limit_, &s);
  } else if (c.method == kLzma2) {
    rc = CreateLzma2Source(ins[0], props, c.props.size(), size, memory_limit_, &s);
  } else if (c.method == kX86 || c.method == kBcj) {
    s = MakeX86Source(ins[0]);
  } else if (c.method == kDelta) {
    if (c.props.size() != 1) return arc::kErrDamaged;
    // The property byte holds the distance less one, so 0 to 255 mean 1 to 256.
    s = MakeDeltaSource(ins[0], props[0] + 1u);
  } else if (c.method == kBcj2) {
    s = MakeBcj2Source(ins[0], ins[1], ins[2], ins[3], size);
  } else if (c.method == kDeflate) {
    s = MakeDeflateSource(ins[0]);
    if (!s) return arc::kErrInternal;
  } else if (c.method == kAes) {
    AesParams params;
    if (!ParseAesProps(props, c.props.size(), &params)) return arc::kErrDamaged;
    std::array<uint8_t, 32> key;
    rc = keys_ ? keys_(params, &key) : arc::kErrPassword;
    if (rc != arc::kOk) return rc;
    s = MakeAesSource(ins[0], key, params.iv);
    key.fill(0);
    if (!s) return arc::kErrInternal;
  } else {
    return arc::kErrUnsupported;
  }
  if (rc != arc::kOk) return rc;
  // Copy makes no source of its own, so its input goes straight into the SizedSource.
  arc::ByteSource* inner = ins[0];
  if (s) {
    inner = s.get();
    // Moving the pointer leaves the object where it is, so the raw pointers held by later sources
    // stay good as the vector grows.
    owned_.push_back(std::move(s));
  }
  owned_.push_back(std::make_unique<SizedSource>(inner, size));
  *made = owned_.back().get();
  return arc::kOk;
}

}  // namespace sevenzip
