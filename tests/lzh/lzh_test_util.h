// Helpers of the LZH tests: the fixture folder, listings of extracted trees and of archives, CRC-16
// of a file, test data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/lzh/lzh_codec.h"
#include "archivers/lzh/lzh_header.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_files.h"

namespace lzh_test {

using arc_test::FixturesDir;
using arc_test::ListTree;
using arc_test::SourceDir;
using arc_test::TreeDiff;

// The archive's entries as our reader sees them: "a/b.txt" -> method ("-lh5-"), "a/" for folders;
// empty when it cannot be read.
inline std::map<std::string, std::string> Methods(const std::filesystem::path& archive) {
  std::map<std::string, std::string> m;
  arc::File f;
  if (!f.OpenRead(archive)) return m;
  lzh::FileSource src(&f);
  lzh::Archive a;
  if (lzh::ScanArchive(src, &a) != arc::kOk) return m;
  for (auto& e : a.entries) m[e.name + (e.is_dir ? "/" : "")] = e.method_id;
  return m;
}

inline uint16_t Crc16(const std::string& s) { return lzh::Crc16(0, s.data(), s.size()); }

// Deterministic test data: text-like (compressible) or noise.
inline std::string TextData(size_t n, uint32_t seed = 1) {
  static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "圧縮 ", "ファイル ", "{ int x = 0; }\n", "0123456789 "};
  std::string s;
  uint32_t x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 8];
  }
  s.resize(n);
  return s;
}
inline std::string NoiseData(size_t n, uint32_t seed = 7) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace lzh_test
