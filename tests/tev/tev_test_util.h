// Helpers of the TEV tests: a tree's snapshot for comparisons and archives built by hand.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/file_io.h"
#include "archivers/tev/tev_format.h"
#include "tests/common/temp_dir.h"

#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tev_test {

struct Node {
  bool is_dir = false;
  std::string data;
  uint64_t modified = 0;
  bool operator==(const Node&) const = default;
};

// name (UTF-8, "/") -> node, for everything below root.
inline std::map<std::string, Node> Snapshot(const std::filesystem::path& root, bool with_times = true) {
  std::map<std::string, Node> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = arc::PathToUtf8(e.path().lexically_relative(root));
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    Node n;
    n.is_dir = e.is_directory();
    if (!n.is_dir) n.data = arc_test::TempDir::Read(e.path());
    if (with_times && !n.is_dir) n.modified = arc::Stat(e.path()).times.modified;
    out[name] = n;
  }
  return out;
}

inline std::string ReadAll(const std::filesystem::path& p) { return arc_test::TempDir::Read(p); }

// A block as it is in the file: its method, its stored bytes and the raw size its record declares.
struct StoredBlock {
  uint8_t method;
  std::string stored;
  uint32_t raw_size;
};

// An archive from explicit parts: `body` (the bytes after the header), the block records as given
// (offsets into the file) and entries as given (offset, size, crc as the test wants them, right or
// wrong).
inline std::string BuildRawArchive(const std::string& body, const std::vector<arc::tev::BlockRecord>& records,
                                   const std::vector<arc::tev::EntryRecord>& entries) {
  using namespace arc::tev;
  std::string out = EncodeHeader(Header{}) + body;
  Table t;
  t.blocks = records;
  t.entries = entries;
  std::string raw_table = EncodeTable(t), stored_table;
  Trailer tr;
  tr.table_method = EncodeBlock(reinterpret_cast<const uint8_t*>(raw_table.data()), raw_table.size(), 6, &stored_table);
  tr.table_offset = out.size();
  tr.table_raw_size = static_cast<uint32_t>(raw_table.size());
  tr.table_stored_size = static_cast<uint32_t>(stored_table.size());
  tr.table_crc = Crc32(stored_table.data(), stored_table.size());
  out += stored_table;
  tr.archive_size = out.size() + kTrailerSize;
  out += EncodeTrailer(tr);
  return out;
}

// A record for `size` bytes of the file at `offset`, with their CRC.
inline arc::tev::BlockRecord Record(const std::string& file, uint64_t offset, size_t size, uint8_t method,
                                    uint32_t raw_size) {
  arc::tev::BlockRecord b;
  b.offset = offset;
  b.stored_size = static_cast<uint32_t>(size);
  b.raw_size = raw_size;
  b.method = method;
  b.crc = arc::tev::Crc32(file.data() + offset, size);
  return b;
}

// Blocks laid end to end after the header, with right records.
inline std::string BuildStoredArchive(const std::vector<StoredBlock>& blocks,
                                      const std::vector<arc::tev::EntryRecord>& entries) {
  using namespace arc::tev;
  std::string body;
  std::vector<BlockRecord> records;
  for (const StoredBlock& sb : blocks) {
    BlockRecord b;
    b.method = sb.method;
    b.offset = kHeaderSize + body.size();
    b.stored_size = static_cast<uint32_t>(sb.stored.size());
    b.raw_size = sb.raw_size;
    b.crc = Crc32(sb.stored.data(), sb.stored.size());
    body += sb.stored;
    records.push_back(b);
  }
  return BuildRawArchive(body, records, entries);
}

// The same from the blocks' raw content, deflated at `level`.
inline std::string BuildArchive(const std::vector<std::string>& raw_blocks,
                                const std::vector<arc::tev::EntryRecord>& entries, int level = 6) {
  std::vector<StoredBlock> blocks;
  for (const std::string& raw : raw_blocks) {
    StoredBlock b{0, {}, static_cast<uint32_t>(raw.size())};
    b.method = arc::tev::EncodeBlock(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), level, &b.stored);
    blocks.push_back(std::move(b));
  }
  return BuildStoredArchive(blocks, entries);
}

// LZMA-encoded stored bytes of raw (the writer's settings).
inline std::string LzmaStored(const std::string& raw) {
  std::string out;
  arc::tev::LzmaEncodeBlock(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), arc::tev::LzmaParams{}, {},
                            &out);
  return out;
}

inline arc::tev::EntryRecord FileEntry(const std::string& name, const std::string& data, uint64_t offset) {
  arc::tev::EntryRecord e;
  e.name = name;
  e.size = data.size();
  e.offset = offset;
  e.crc = arc::tev::Crc32(data.data(), data.size());
  e.times.modified = 133000000000000000ull;
  return e;
}

// Deterministic pseudo-random bytes (incompressible) and text-like bytes (compressible).
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}
inline std::string TextBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"int ", "return ", "struct ", "#define ", "static ", "void ", "(x)", ";\n",
                                "const ", "unsigned ", "char* ", "{\n", "}\n", "if ", "else ", "for "};
  std::string s;
  uint32_t x = seed + 7;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 16];
  }
  s.resize(n);
  return s;
}

// Real machine code for the x86 filter: the start (up to 1 MiB) of this test program (PE under
// Wine, ELF natively), of the C library natively and of the DLLs and the tool built beside the
// tests (TEBROKU_BIN_DIR, or TEV_PE_DIR for the native build when a Windows build is there), copied
// into `dest`. Returns the files' names.
inline std::vector<std::string> CopyExecutables(const std::filesystem::path& dest) {
  namespace fs = std::filesystem;
  std::vector<fs::path> sources;
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) > 0) sources.push_back(self);
#else
  sources.push_back(fs::read_symlink("/proc/self/exe"));
  for (const char* libc : {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/lib/x86_64-linux-gnu/libc.so.6"}) {
    if (fs::exists(libc)) {
      sources.push_back(libc);
      break;
    }
  }
#endif
  for (const char* var : {"TEBROKU_BIN_DIR", "TEV_PE_DIR"}) {
    const char* value = std::getenv(var);
    std::string dir = value != nullptr ? value : "";
    if (dir.empty()) continue;
#ifdef _WIN32
    if (dir[0] == '/') dir = "Z:" + dir;  // a Linux path handed through to Wine
#endif
    for (const char* name : {"TEV.DLL", "tebroku.exe"}) {
      const fs::path p = arc::PathFromUtf8(dir) / name;
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) sources.push_back(p);
    }
  }
  std::vector<std::string> names;
  fs::create_directories(dest);
  for (const fs::path& src : sources) {
    std::string bytes = arc_test::TempDir::Read(src);
    bytes.resize(std::min<size_t>(bytes.size(), 1 << 20));
    std::string name = std::to_string(names.size()) + "-" + arc::PathToUtf8(src.filename());
    std::ofstream(dest / fs::u8path(name), std::ios::binary) << bytes;
    names.push_back(name);
  }
  return names;
}


// An archive of `count` empty files named name(i), its table (columns) deflated while it is made, so
// that a table of millions of entries costs the test little memory. False when it was not written.
inline bool WriteEmptyFilesArchive(const std::filesystem::path& path, uint32_t count,
                                   const std::function<std::string(uint32_t)>& name) {
  using namespace arc::tev;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << EncodeHeader(Header{});
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  uint32_t crc = 0;
  uint64_t stored = 0, raw = 0;
  std::vector<unsigned char> buf(1 << 16);
  auto feed = [&](const std::string& bytes, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    raw += bytes.size();
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      const size_t n = buf.size() - z.avail_out;
      crc = Crc32(buf.data(), n, crc);
      stored += n;
      out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  std::string head = "TEVD";
  arc::Append32(&head, 0);
  arc::Append32(&head, count);
  arc::Append32(&head, 0);
  feed(head, Z_NO_FLUSH);
  // type, name length, attributes, three times, size, offset, CRC: a column at a time, in pieces.
  const int widths[] = {1, 2, 4, 8, 8, 8, 8, 8, 4};
  for (int c = 0; c < 9; ++c) {
    std::string piece;
    for (uint32_t i = 0; i < count; ++i) {
      if (c == 1) arc::Append16(&piece, static_cast<uint16_t>(name(i).size()));
      else if (c == 2) arc::Append32(&piece, 0x20);
      else piece.append(widths[c], '\0');
      if (piece.size() >= (1u << 20)) {
        feed(piece, Z_NO_FLUSH);
        piece.clear();
      }
    }
    feed(piece, Z_NO_FLUSH);
  }
  std::string names;
  for (uint32_t i = 0; i < count; ++i) {
    names += name(i);
    if (names.size() >= (1u << 20)) {
      feed(names, Z_NO_FLUSH);
      names.clear();
    }
  }
  feed(names, Z_FINISH);
  deflateEnd(&z);
  Trailer tr;
  tr.table_method = kDeflate;
  tr.table_offset = kHeaderSize;
  tr.table_stored_size = static_cast<uint32_t>(stored);
  tr.table_raw_size = static_cast<uint32_t>(raw);
  tr.table_crc = crc;
  tr.archive_size = kHeaderSize + stored + kTrailerSize;
  out << EncodeTrailer(tr);
  return out.good() && raw <= kMaxTableSize;
}

// A name of seven hex digits for entry i.
inline std::string HexName(uint32_t i) {
  char s[16];
  std::snprintf(s, sizeof s, "%07x", static_cast<unsigned>(i));
  return s;
}

// Copies without end: `count` entries that all share one range running over two stored blocks of
// 1,000 bytes each (bytes 500 to 1,499), each named c<n>.txt, in an archive of a few kilobytes.
inline std::string CopyBomb(uint32_t count, std::string* range) {
  using namespace arc::tev;
  const std::string data = [] {
    std::string s(2000, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>("copies "[i % 7] + i / 251);
    return s;
  }();
  *range = data.substr(500, 1000);
  std::vector<BlockRecord> records;
  for (int k = 0; k < 2; ++k) {
    BlockRecord b;
    b.offset = kHeaderSize + 1000 * k;
    b.stored_size = b.raw_size = 1000;
    b.method = kStored;
    b.crc = Crc32(data.data() + 1000 * k, 1000);
    records.push_back(b);
  }
  std::vector<EntryRecord> entries;
  for (uint32_t i = 0; i < count; ++i) {
    EntryRecord e;
    e.name = "c" + std::to_string(i) + ".txt";
    e.size = range->size();
    e.offset = 500;
    e.crc = Crc32(range->data(), range->size());
    entries.push_back(e);
  }
  // The table as LZMA (as the writer stores it): the columns of copies are alike, 20,000 entries
  // take a few kilobytes.
  Table t;
  t.blocks = records;
  t.entries = entries;
  const std::string raw_table = EncodeTable(t), stored_table = LzmaStored(raw_table);
  std::string out = EncodeHeader(Header{}) + data;
  Trailer tr;
  tr.table_method = kLzma;
  tr.table_offset = out.size();
  tr.table_raw_size = static_cast<uint32_t>(raw_table.size());
  tr.table_stored_size = static_cast<uint32_t>(stored_table.size());
  tr.table_crc = Crc32(stored_table.data(), stored_table.size());
  out += stored_table;
  tr.archive_size = out.size() + kTrailerSize;
  return out + EncodeTrailer(tr);
}

}  // namespace tev_test
