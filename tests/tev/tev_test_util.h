// Helpers of the TEV tests: a tree's snapshot for comparisons and archives built by hand.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/file_io.h"
#include "archivers/tev/tev_format.h"
#include "tests/common/temp_dir.h"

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

}  // namespace tev_test
