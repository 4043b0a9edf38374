// The 7z header, parsed: packed streams, folders (coders and how their streams are bound), the
// substreams that are the files' data, and the files themselves. Everything is checked here
// against itself (counts, indices, sizes that add up) so that the decoders can trust it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/common/file_io.h"

namespace sevenzip {

inline constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr size_t kSignatureHeaderSize = 32;

struct Coder {
  std::string method;  // the method id's bytes
  uint32_t num_in = 1, num_out = 1;
  std::string props;
};

struct BindPair {
  uint32_t in_index = 0, out_index = 0;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<BindPair> bind_pairs;
  std::vector<uint32_t> packed_streams;  // in-stream indices fed by the folder's packed streams, in order
  std::vector<uint64_t> unpack_sizes;    // one per out stream
  bool crc_defined = false;
  uint32_t crc = 0;
  uint32_t main_out = 0;                 // the out stream that no bind pair takes: the folder's output
  // Filled in by the parser from the pack info and the substreams:
  size_t first_pack = 0;                 // index of its first packed stream in StreamsInfo::pack_sizes
  uint64_t pack_offset = 0;              // archive offset of that stream
  uint32_t num_substreams = 1;
  uint64_t UnpackSize() const { return unpack_sizes[main_out]; }
};

struct Substream {
  uint64_t size = 0;
  bool crc_defined = false;
  uint32_t crc = 0;
};

struct StreamsInfo {
  uint64_t pack_pos = 0;  // from the end of the signature header
  std::vector<uint64_t> pack_sizes;
  std::vector<Folder> folders;
  std::vector<Substream> substreams;  // every folder's, in folder order
};

struct FileEntry {
  std::string name;  // UTF-8
  bool has_stream = true;
  bool is_dir = false;
  bool is_anti = false;
  uint32_t attributes = 0;
  bool attributes_defined = false;
  arc::FileTimes times;
  uint64_t size = 0;
  bool crc_defined = false;
  uint32_t crc = 0;
  // Where its data is: folder and the substream's index within it (has_stream only).
  uint32_t folder = 0;
  uint32_t index_in_folder = 0;
};

struct Header {
  StreamsInfo streams;
  std::vector<FileEntry> files;
};

// The signature header's facts.
struct StartHeader {
  uint64_t next_offset = 0, next_size = 0;
  uint32_t next_crc = 0;
};

// kOk, kErrNotArchive (no signature), kErrDamaged (its CRC, or a next header outside `file_size`),
// kErrUnsupported (a major version other than 0).
int ParseStartHeader(const uint8_t head[kSignatureHeaderSize], uint64_t file_size, StartHeader* out);

// What the next header is: the header itself, or streams that decode to it (kEncodedHeader).
enum class HeaderKind { kPlain, kEncoded };

// Parses the next header's bytes (its CRC checked by the caller). kEncoded: *streams tells where
// the real header is packed; kPlain: *header is filled. kOk or kErrDamaged, or kErrLimit for
// counts no job should hold. `archive_size` bounds the packed streams.
int ParseHeader(std::string_view bytes, uint64_t archive_size, HeaderKind* kind, StreamsInfo* streams,
                Header* header);

}  // namespace sevenzip
