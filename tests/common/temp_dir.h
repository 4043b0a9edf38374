// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "archivers/common/codepage.h"

namespace arc_test {

class TempDir {
 public:
  // The name ("tb" and six hex digits) is its own 8.3 name. A long name would get a short one
  // made from its first letters and a hash under Wine, and among the many test folders in Temp
  // two such names can be equal: a short path then leads into the other folder. A name taken
  // already (another process, a folder left behind) is passed over.
  TempDir() {
    static std::atomic<unsigned> counter{0};
    unsigned long long seed = static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              (static_cast<unsigned long long>(std::random_device{}()) << 32) ^ counter++;
    const auto base = std::filesystem::temp_directory_path();
    for (;; ++seed) {
      path_ = base / ("tb" + Hex6(Mix(seed)));
      std::error_code ec;
      if (std::filesystem::create_directory(path_, ec) || ec) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // A path below the folder from a UTF-8 relative name ("a/b.txt").
  std::filesystem::path operator/(const std::string& rel_utf8) const {
    return (path_ / arc::PathFromUtf8(rel_utf8)).lexically_normal();
  }
  // Writes a file (creating its folders) and returns its path.
  std::filesystem::path Write(const std::string& rel_utf8, const std::string& data) const {
    std::filesystem::path p = *this / rel_utf8;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  std::filesystem::path Mkdir(const std::string& rel_utf8) const {
    std::filesystem::path p = *this / rel_utf8;
    std::filesystem::create_directories(p);
    return p;
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  static unsigned long long Mix(unsigned long long x) {  // splitmix64's finaliser
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  }
  static std::string Hex6(unsigned long long x) {
    std::string s(6, '0');
    for (int i = 5; i >= 0; --i, x >>= 4) s[i] = "0123456789abcdef"[x & 15];
    return s;
  }
  std::filesystem::path path_;
};

}  // namespace arc_test
