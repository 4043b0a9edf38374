// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "archivers/common/codepage.h"

namespace arc_test {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("tebroku-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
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
  std::filesystem::path path_;
};

}  // namespace arc_test
