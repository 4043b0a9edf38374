// A small writer of 7z archives for the tests: Copy (or any given folder record), one solid folder,
// UTF-16 names from ASCII, one time for all; each field can be made to lie.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sz_test {

inline void Num(std::string* s, uint64_t v) {
  int n = 0;
  while (n < 8 && v >= (1ull << (7 * (n + 1)))) ++n;
  if (n == 8) {
    s->push_back(static_cast<char>(0xFF));
  } else {
    s->push_back(static_cast<char>(((0xFF00u >> n) & 0xFF) | (v >> (8 * n))));
  }
  for (int i = 0; i < n; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
inline void U32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
inline void U64(std::string* s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
inline uint32_t Crc(const std::string& s) { return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())); }

struct CraftFile {
  std::string name;  // UTF-8, ASCII in these cases
  std::string data;
  bool dir = false;
};

// What the crafted archive says; each field can be made to lie.
struct Craft {
  std::vector<CraftFile> files;
  std::string folder;            // the folder record's bytes; empty: one Copy coder
  std::vector<uint64_t> unpack;  // the folder's unpack sizes; empty: the data's size
  int crc_delta = 0;             // added to the first file's CRC
  uint64_t pack_size_delta = 0;  // added to the packed stream's size
  bool bad_start_crc = false, bad_next_crc = false;
};

inline std::string Build(const Craft& c) {
  std::string packed;
  std::vector<const CraftFile*> streams;
  for (const CraftFile& f : c.files)
    if (!f.dir) {
      packed += f.data;
      streams.push_back(&f);
    }
  std::string h;
  h += '\x01';  // kHeader
  h += '\x04';  // kMainStreamsInfo
  h += '\x06';  // kPackInfo
  Num(&h, 0);
  Num(&h, 1);
  h += '\x09';
  Num(&h, packed.size() + c.pack_size_delta);
  h += '\x00';
  h += '\x07';  // kUnpackInfo
  h += '\x0B';
  Num(&h, 1);
  h += '\x00';
  if (c.folder.empty()) {
    Num(&h, 1);
    h += '\x01';  // one simple coder, id of 1 byte
    h += '\x00';  // Copy
  } else {
    h += c.folder;
  }
  h += '\x0C';
  if (c.unpack.empty()) Num(&h, packed.size());
  for (uint64_t u : c.unpack) Num(&h, u);
  h += '\x00';
  h += '\x08';  // kSubStreamsInfo
  h += '\x0D';
  Num(&h, streams.size());
  h += '\x09';
  for (size_t i = 0; i + 1 < streams.size(); ++i) Num(&h, streams[i]->data.size());
  h += '\x0A';
  h += '\x01';
  for (size_t i = 0; i < streams.size(); ++i) U32(&h, Crc(streams[i]->data) + (i == 0 ? c.crc_delta : 0));
  h += '\x00';
  h += '\x00';
  h += '\x05';  // kFilesInfo
  Num(&h, c.files.size());
  std::string bits(1 + c.files.size() / 8, '\0');
  bool any_dir = false;
  for (size_t i = 0; i < c.files.size(); ++i)
    if (c.files[i].dir) {
      bits[i / 8] = static_cast<char>(bits[i / 8] | (0x80 >> (i % 8)));
      any_dir = true;
    }
  if (any_dir) {
    h += '\x0E';
    Num(&h, bits.size());
    h += bits;
  }
  std::string names(1, '\0');
  for (const CraftFile& f : c.files) {
    for (char ch : f.name) {
      names += ch;
      names += '\0';
    }
    names += std::string(2, '\0');
  }
  h += '\x11';
  Num(&h, names.size());
  h += names;
  std::string times(2, '\0');
  times[0] = 1;
  for (size_t i = 0; i < c.files.size(); ++i) U64(&times, 132000000000000000ull);
  h += '\x14';
  Num(&h, times.size());
  h += times;
  h += '\x00';
  h += '\x00';

  std::string start;
  U64(&start, packed.size());
  U64(&start, h.size());
  U32(&start, Crc(h) + (c.bad_next_crc ? 1 : 0));
  std::string out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  U32(&out, Crc(start) + (c.bad_start_crc ? 1 : 0));
  return out + start + packed + h;
}

}  // namespace sz_test
