// Helpers of the LZH tests: the fixture folder, listings of extracted trees, CRC-16 of a file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/lzh/lzh_codec.h"
#include "tests/common/temp_dir.h"

namespace lzh_test {

inline std::filesystem::path SourceDir() {
  const char* s = std::getenv("TEBROKU_SOURCE_DIR");
  return s ? arc::PathFromUtf8(s) : std::filesystem::path(".");
}
inline std::filesystem::path FixturesDir() { return SourceDir() / ".." / "shared" / "fixtures"; }

// Every file and folder below root: "a/b.txt" -> content, "a/" -> "" for folders.
inline std::map<std::string, std::string> ListTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = arc::PathToUtf8(it->path().lexically_relative(root));
    for (char& c : rel)
      if (c == '\\') c = '/';
    if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = arc_test::TempDir::Read(it->path());
  }
  return out;
}

// Compares two trees and names what differs (gtest's own diff of big texts is far too slow).
inline std::string TreeDiff(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want) {
  std::string d;
  for (auto& [k, v] : want) {
    auto it = got.find(k);
    if (it == got.end())
      d += "missing " + k + "\n";
    else if (it->second != v)
      d += "different " + k + " (" + std::to_string(it->second.size()) + " bytes, want " + std::to_string(v.size()) + ")\n";
  }
  for (auto& [k, v] : got)
    if (!want.count(k)) d += "extra " + k + "\n";
  return d;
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
