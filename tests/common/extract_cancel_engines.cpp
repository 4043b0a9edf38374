// What a cancelled or stopped extraction leaves on disk, for every engine: a job that extracts
// nothing (中止 in the overwrite question, キャンセル in the progress window, no password) leaves
// the destination as it was, also the folders it had made; a TEV job cancelled between the files of
// one block begins no file after the cancel, and every file it left is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/parallel.h"
#include "archivers/lzh/lzh.h"
#include "archivers/tev/tev.h"
#include "archivers/zip/zip.h"
#include "engine_jobs.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using arc_test::Dir;
using arc_test::Q;
using Engine = arc_test::EngineJobs;

// Every file and folder below `root`: relative name -> content ("<dir>" for a folder).
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = arc::PathToUtf8(it->path().lexically_relative(root));
    out[rel] = it->is_directory() ? "<dir>" : arc_test::TempDir::Read(it->path());
  }
  return out;
}


TEST(ExtractCancel, AJobThatExtractsNothingLeavesTheDestinationAsItWas) {
  arc_test::TempDir t;
  t.Write("src/a.txt", "alpha");
  t.Write("src/deep/er/b.txt", std::string(70000, 'b'));
  fs::create_directories(t / "src/folder/inner");
  for (const Engine& e : arc_test::kEngineJobs) {
    SCOPED_TRACE(e.name);
    const fs::path archive = t / (std::string("a.") + e.name);
    arc::ScriptedJobHost w;
    ASSERT_EQ(e.write(archive, t / "src", w), arc::kOk);

    // 中止 at the first question: both files exist, the empty folders do not.
    const fs::path asked = t / (std::string("asked-") + e.name);
    t.Write(arc::PathToUtf8(asked.lexically_relative(t.path()) / "a.txt"), "mine");
    t.Write(arc::PathToUtf8(asked.lexically_relative(t.path()) / "deep/er/b.txt"), "mine too");
    const auto before = Tree(asked);
    arc::ScriptedJobHost stop_at_question;  // no answers: the first question is cancelled
    EXPECT_EQ(e.extract(archive, asked, stop_at_question), arc::kErrCancelled);
    EXPECT_EQ(Tree(asked), before);

    // キャンセル in the progress window before the first byte, into a destination the job makes.
    const fs::path fresh = t / (std::string("fresh-") + e.name) / "new";
    fs::create_directories(fresh.parent_path());
    arc::ScriptedJobHost cancelled;
    cancelled.cancel = true;
    EXPECT_EQ(e.extract(archive, fresh, cancelled), arc::kErrCancelled);
    EXPECT_FALSE(fs::exists(fresh)) << "the folder the job made is left";
    EXPECT_TRUE(Tree(fresh.parent_path()).empty());
  }
}

TEST(ExtractCancel, NoPasswordLeavesNoFolders) {
  arc_test::TempDir t;
  t.Write("src/deep/er/secret.txt", "secret");
  t.Write("src/deep/plain/other.txt", "other");
  zip::ZipJob job;
  ASSERT_EQ(zip::ParseZipCommand("-r -P pw " + Q(t / "s.zip") + " " + Dir(t / "src") + " *", &job), arc::kOk);
  arc::ScriptedJobHost w;
  ASSERT_EQ(zip::RunZipJob(job, w), arc::kOk);
  fs::create_directories(t / "out");
  arc::ScriptedJobHost x;  // no passwords: the question is cancelled
  EXPECT_EQ(zip::ExtractAll(t / "s.zip", t / "out/new", x), arc::kErrCancelled);
  EXPECT_EQ(x.asked.size(), 1u);
  EXPECT_FALSE(fs::exists(t / "out/new"));
  EXPECT_TRUE(fs::exists(t / "out"));  // the caller's folder stays
}

// Cancels once `after` files are done (as a click would between them).
class CancelAfterFiles : public arc::ScriptedJobHost {
 public:
  explicit CancelAfterFiles(uint64_t after) : after_(after) {}
  void FileDone(const std::string& name) override {
    ScriptedJobHost::FileDone(name);
    if (++finished_ == after_) stop_ = true;
  }
  bool Advance(uint64_t bytes) override { return ScriptedJobHost::Advance(bytes) && !stop_; }
  bool Cancelled() const override { return stop_; }
  uint64_t finished() const { return finished_; }

 private:
  uint64_t after_;
  std::atomic<uint64_t> finished_{0};
  std::atomic<bool> stop_{false};
};

TEST(ExtractCancel, TevHearsACancelBetweenTheFilesOfOneBlock) {
  arc_test::TempDir t;
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i)
    t.Write("src/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "file " + std::to_string(i * 7919));
  arc::ScriptedJobHost w;
  ASSERT_EQ(tev::RunCommand("a " + Q(t / "small.tev") + " " + Dir(t / "src") + " *.*", w), arc::kOk);
  CancelAfterFiles x(50);
  EXPECT_EQ(tev::RunCommand("x " + Q(t / "small.tev") + " " + Dir(t / "out") + " *.*", x), arc::kErrCancelled);
  const auto src = Tree(t / "src"), out = Tree(t / "out");
  size_t files = 0;
  for (const auto& [name, data] : out) {
    if (data == "<dir>") continue;
    ++files;
    auto found = src.find(name);
    ASSERT_NE(found, src.end()) << name;
    EXPECT_EQ(data, found->second) << name << " is not whole";
  }
  // The files in hand when the cancel came (one a writing thread) are finished; none is begun after it.
  EXPECT_GE(files, 50u);
  EXPECT_LE(files, 50u + arc::DefaultThreads());
  EXPECT_EQ(x.finished(), files);
}

}  // namespace
