#include "archivers/common/archive_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/temp_dir.h"

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// Counts the reads that reach the source behind the window.
class CountingSource : public arc::MemorySource {
 public:
  using arc::MemorySource::MemorySource;
  bool ReadAt(uint64_t offset, void* buf, size_t n) override {
    ++reads;
    return arc::MemorySource::ReadAt(offset, buf, n);
  }
  int reads = 0;
};

// Every read gives the bytes at its offset, or false when they are not all there; the window turns
// a run of small reads into one.
TEST(WindowSource, GivesTheSourcesBytesInFewReads) {
  const std::string data = Pattern(3 << 20);
  CountingSource inner(data);
  arc::WindowSource w(inner);
  struct Read {
    uint64_t offset;
    size_t n;
    bool ok;
  };
  const Read reads[] = {
      {0, 30, true}, {30, 100, true}, {5000, 4, true}, {(1 << 20) - 10, 10, true},
      {(1 << 20) - 10, 20, true},  // past the window: a new one
      {data.size() - 5, 5, true}, {data.size() - 5, 6, false}, {data.size(), 0, true}, {data.size() + 1, 0, false},
      {100, 1 << 19, true},        // large: straight to the source
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.n));
    std::string got(r.n, '\0');
    ASSERT_EQ(w.ReadAt(r.offset, got.data(), r.n), r.ok);
    if (r.ok) {
      EXPECT_EQ(got, data.substr(r.offset, r.n));
    }
  }
  EXPECT_EQ(inner.reads, 4);  // three windows and the large read
}

// A file opened by the source or borrowed open; reads past its end fail.
TEST(FileSource, ReadsAnOpenedOrBorrowedFile) {
  arc_test::TempDir t;
  const std::string data = Pattern(1000);
  const auto path = t.Write("a.bin", data);
  arc::FileSource missing(t / "none.bin");
  EXPECT_FALSE(missing.ok());
  arc::File f;
  ASSERT_TRUE(f.OpenRead(path));
  arc::FileSource opened(path), borrowed(f);
  for (arc::FileSource* s : {&opened, &borrowed}) {
    ASSERT_TRUE(s->ok());
    EXPECT_EQ(s->Size(), data.size());
    char buf[10];
    ASSERT_TRUE(s->ReadAt(990, buf, 10));
    EXPECT_EQ(std::string(buf, 10), data.substr(990));
    EXPECT_FALSE(s->ReadAt(991, buf, 10));
  }
}

}  // namespace
