// What the TEV writer tells the progress window while its blocks are encoded side by side: the name
// and the count follow the bar through the files in stream order, from the job's first byte (they
// followed the blocks as they were written in order, which came at the end of the job).
#include <gtest/gtest.h>

#include <mutex>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/tev/tev_writer.h"
#include "tests/tev/tev_test_util.h"

namespace fs = std::filesystem;
using namespace arc;
using namespace arc::tev;

namespace {

// Records the bar's bytes at each name and each finished file.
class WatchingHost : public ScriptedJobHost {
 public:
  struct Seen {
    std::string name;
    uint64_t done;
  };
  std::vector<Seen> names, finished;
  void SetCurrent(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (names.empty() || names.back().name != name) names.push_back({name, done});
  }
  void FileDone(const std::string& name) override {
    ScriptedJobHost::FileDone(name);
    std::lock_guard<std::mutex> lock(mu_);
    finished.push_back({name, done});
  }
  bool Advance(uint64_t bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    done += bytes;
    return true;
  }

 private:
  std::mutex mu_;
};

TEST(TevProgress, NamesAndCountsFollowTheEncoding) {
  constexpr uint32_t kBlock = 64 * 1024;
  constexpr unsigned kThreads = 4;
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
  };
  // The shapes users met: two large files, and twelve of a few blocks each.
  const Case cases[] = {{"two", {40 * kBlock + 300, 58 * kBlock + 77}},
                        {"twelve", std::vector<size_t>(12, 5 * kBlock + 11)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arc_test::TempDir d;
    uint64_t total = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      d.Write("src/f" + std::to_string(10 + i) + ".bin", tev_test::TextBytes(c.sizes[i], static_cast<uint32_t>(i)));
      total += c.sizes[i];
    }
    std::vector<SourceItem> items;
    ASSERT_TRUE(CollectSources(d / "src", "*.*", WalkOptions{}, &items));
    WatchingHost host;
    WriteOptions o;
    o.threads = kThreads;
    o.block_size = kBlock;
    ASSERT_EQ(WriteArchive(d / "a.tev", items, o, host), kOk);
    ASSERT_EQ(host.finished.size(), c.sizes.size());
    // A name before the first byte of the job; each file counted once the bar has passed its
    // bytes, and not much later.
    ASSERT_FALSE(host.names.empty());
    EXPECT_EQ(host.names.front().done, 0u);
    EXPECT_EQ(host.names.front().name, "f10.bin");
    uint64_t end = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      end += c.sizes[i];
      EXPECT_EQ(host.finished[i].name, "f" + std::to_string(10 + i) + ".bin");
      EXPECT_GE(host.finished[i].done, end);
      EXPECT_LE(host.finished[i].done, end + kBlock) << "of " << total << " bytes";
    }
    // The file the bar is in is named as the bar enters it.
    for (size_t i = 1; i < host.names.size(); ++i)
      EXPECT_LE(host.names[i - 1].done, host.names[i].done);
  }
}

}  // namespace
