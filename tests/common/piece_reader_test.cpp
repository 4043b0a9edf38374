#include "archivers/common/piece_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifndef _WIN32
size_t OpenDescriptors() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}
#endif

// Files of one and of several pieces read from several threads at once, pieces in any order: every
// byte where it belongs, a missing file a failure of each of its pieces, and no file left open.
TEST(PieceReader, ReadsPiecesFromAnyThreadAndClosesEachFile) {
  arc_test::TempDir dir;
  std::vector<std::string> data;
  std::vector<std::filesystem::path> paths;
  for (size_t f = 0; f < 6; ++f) {
    std::string d;
    for (size_t i = 0; i < 1000 * (f + 1) + f; ++i) d.push_back(static_cast<char>('a' + (i * 7 + f) % 26));
    data.push_back(d);
    paths.push_back(dir.Write("f" + std::to_string(f), d));
  }
  paths.push_back(dir / "missing");
  data.push_back(std::string(3000, 'x'));
  constexpr size_t kPiece = 700;
  struct Job {
    size_t file, offset, size;
  };
  std::vector<Job> jobs;
  for (size_t f = 0; f < data.size(); ++f)
    for (size_t o = 0; o < data[f].size(); o += kPiece) jobs.push_back({f, o, std::min(kPiece, data[f].size() - o)});
  auto pieces = [&](size_t f) { return (data[f].size() + kPiece - 1) / kPiece; };
#ifndef _WIN32
  const size_t before = OpenDescriptors();
#endif
  for (int round = 0; round < 2; ++round) {
    arc::PieceReader reader(data.size());
    std::atomic<size_t> next{0};
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
      pool.emplace_back([&] {
        for (size_t k; (k = next++) < jobs.size();) {
          const Job& j = jobs[round ? jobs.size() - 1 - k : k];  // backwards too: the last piece first
          std::string buf(j.size, '\0');
          if (!reader.Read(j.file, paths[j.file], pieces(j.file), j.offset, buf.data(), buf.size())) {
            failed += j.file == data.size() - 1 ? 1 : 1000;
            continue;
          }
          if (buf != data[j.file].substr(j.offset, j.size)) ++wrong;
        }
      });
    for (auto& t : pool) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), static_cast<int>(pieces(data.size() - 1)));  // only the missing file's
#ifndef _WIN32
    EXPECT_EQ(OpenDescriptors(), before);
#endif
  }
  // Past the end is a failure; a file whose last piece never comes is closed with the reader.
  {
    arc::PieceReader reader(1);
    std::string buf(10, '\0');
    EXPECT_TRUE(reader.Read(0, paths[1], 3, 0, buf.data(), buf.size()));
    EXPECT_FALSE(reader.Read(0, paths[1], 3, data[1].size() - 5, buf.data(), buf.size()));
  }
#ifndef _WIN32
  EXPECT_EQ(OpenDescriptors(), before);
#else
  // No handle of it left: it opens with no sharing at all.
  HANDLE h = CreateFileW(paths[1].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << "still open";
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#endif
}

}  // namespace
