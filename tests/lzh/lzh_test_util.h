// Helpers of the LZH tests: the fixture folder, listings of extracted trees and of archives, CRC-16
// of a file, test data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
  arc::FileSource src(f);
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

// A level-0 member as stored: its method and the original size its header declares.
struct RawMember {
  std::string name, data;
  const char* method = "-lh0-";
  uint32_t original = 0;
};

// Builds a level-0 archive by hand, names as given (code page 932 or ASCII bytes).
inline std::string Level0Raw(const std::vector<RawMember>& members) {
  std::string out;
  for (auto& [name, data, method, original] : members) {
    std::string h;
    h += '\0';
    h += '\0';
    h += method;
    auto le32 = [&](uint32_t v) {
      for (int i = 0; i < 4; i++) h += static_cast<char>(v >> (8 * i));
    };
    le32(static_cast<uint32_t>(data.size()));
    le32(original);
    le32(0x5A210000);  // a DOS date in 2025
    h += '\x20';
    h += '\0';
    h += static_cast<char>(name.size());
    h += name;
    uint16_t crc = lzh_test::Crc16(data);
    h += static_cast<char>(crc);
    h += static_cast<char>(crc >> 8);
    h[0] = static_cast<char>(h.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < h.size(); i++) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(h[i]));
    h[1] = static_cast<char>(sum);
    out += h + data;
  }
  return out + std::string(1, '\0');
}

inline std::string Level0(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<RawMember> raw;
  for (auto& [name, data] : members) raw.push_back({name, data, "-lh0-", static_cast<uint32_t>(data.size())});
  return Level0Raw(raw);
}

}  // namespace lzh_test
