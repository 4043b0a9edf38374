// Every engine reports its files and bytes to the job host as the progress window needs them: the
// count of files is known before the work, and by the end every file is done and every byte
// counted, whichever way the job goes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh.h"
#include "archivers/tev/tev.h"
#include "archivers/zip/zip.h"
#include "engine_jobs.h"
#include "temp_dir.h"

namespace {

using arc_test::Dir;
using arc_test::Q;
using Engine = arc_test::EngineJobs;

TEST(JobCounts, EveryEngineCountsEveryFileAndByte) {

  arc_test::TempDir t;
  // Four files (an empty one, one of several pieces or blocks) and a folder of their own.
  std::string big(5u << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  t.Write("src/a.txt", "alpha");
  t.Write("src/sub/b.txt", std::string(70000, 'b'));
  t.Write("src/sub/empty.txt", "");
  t.Write("src/big.bin", big);
  std::filesystem::create_directories(t / "src/folder");
  const uint64_t bytes = 5 + 70000 + big.size();
  for (const Engine& e : arc_test::kEngineJobs) {
    SCOPED_TRACE(e.name);
    const auto archive = t / (std::string("a.") + e.name);
    arc::ScriptedJobHost w;
    ASSERT_EQ(e.write(archive, t / "src", w), arc::kOk);
    EXPECT_EQ(w.file_count, 4u);
    EXPECT_EQ(w.files_done, 4u);
    EXPECT_EQ(w.done, w.total);
    arc::ScriptedJobHost x;
    ASSERT_EQ(e.extract(archive, t / (std::string("out-") + e.name), x), arc::kOk);
    EXPECT_EQ(x.file_count, 4u);
    EXPECT_EQ(x.files_done, 4u);
    EXPECT_EQ(x.total, bytes);
    EXPECT_EQ(x.done, bytes);
  }
}

}  // namespace
