// The extraction plan on its own, with no engine behind it: listings written here, a real folder as
// the destination, the questions answered from a script.
#include "archivers/common/extract_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using arc::OverwriteAnswer;

struct E {
  std::string name;
  uint64_t size = 1;
  bool folder = false;
  int refusal = arc::kOk;
  uint64_t modified = 0;
  bool chosen = true;
};

E Folder(std::string name) {
  E e{std::move(name)};
  e.folder = true;
  e.size = 0;
  return e;
}

// A path below `base` as "/"-separated UTF-8.
std::string Below(const fs::path& p, const fs::path& base) {
  std::string s = arc::PathToUtf8(p.lexically_relative(base));
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

constexpr uint64_t kDay = 864000000000ull;  // in FILETIME units
constexpr uint64_t kJan2020 = 132223104000000000ull;

// One planned job: the listing, the plan and what it decided.
struct Job {
  std::vector<E> entries;
  arc::ScriptedJobHost host;
  std::unique_ptr<arc::ExtractPlan> plan;
  int decided = arc::kOk;

  Job(std::vector<E> list, arc::ExtractSwitches s, std::vector<OverwriteAnswer> answers = {})
      : entries(std::move(list)) {
    host.overwrite_answers = std::move(answers);
    plan = std::make_unique<arc::ExtractPlan>(std::move(s), host);
    plan->MapNames(entries.size(), [this](size_t i) {
      const E& e = entries[i];
      arc::ListedEntry l;
      l.name = e.name;
      l.folder = e.folder;
      l.chosen = e.chosen;
      l.size = e.size;
      l.times.modified = e.modified;
      l.refusal = e.refusal;
      return l;
    });
    decided = plan->Decide();
  }
  // Each planned file as "<index>:<target below the destination>", "+" when it replaces a file.
  std::vector<std::string> Files(const fs::path& dest) const {
    std::vector<std::string> out;
    for (size_t i : plan->Files())
      out.push_back(std::to_string(i) + ":" + Below(plan->Target(i), dest) +
                    (plan->Replaces(i) ? "+" : ""));
    return out;
  }
};

arc::ExtractSwitches To(const fs::path& dest) {
  arc::ExtractSwitches s;
  s.destination = dest;
  s.free_space = [](const fs::path&) { return UINT64_MAX; };
  return s;
}

using Names = std::vector<std::string>;

// Names: each chosen entry keeps a name below the destination, comes out renamed (and noted), or is
// skipped (noted, 0x800B); the job's code is the first failure in archive order.
TEST(ExtractPlan, NamesAndTheFirstFailureInArchiveOrder) {
  struct Case {
    std::vector<E> entries;
    Names files, notes;
    int result;
  };
  const Case cases[] = {
      {{{"a.txt"}, {"d/b.txt"}, Folder("d/")}, {"0:a.txt", "1:d/b.txt"}, {}, arc::kOk},
      {{{"a:b.txt"}, {"CON.txt"}, {"x/../../up.txt"}, {"ok.txt"}},
       {"0:a_b.txt", "1:_CON.txt", "3:ok.txt"},
       {"renamed: a:b.txt -> a_b.txt", "renamed: CON.txt -> _CON.txt", "skipped: x/../../up.txt"},
       arc::kErrUnsafeName},
      {{Folder("./"), {"."}, {"./a.txt"}}, {"2:a.txt"}, {}, arc::kOk},  // the destination itself: no word
      // What the reader refuses is not written, and the first refusal in archive order is the code.
      {{{"m.bin", 9, false, arc::kErrUnsupported}, {"/abs.txt"}, {"z.txt", 5, false, arc::kErrDamaged}},
       {},
       {"skipped: /abs.txt"},
       arc::kErrUnsupported},
      {{{"/abs.txt"}, {"m.bin", 9, false, arc::kErrUnsupported}}, {}, {"skipped: /abs.txt"}, arc::kErrUnsafeName},
      // Passed over on purpose (a link): no failure, but the job says files were skipped.
      {{{"link", 1, false, arc::kErrSkipped}, {"a.txt"}}, {"1:a.txt"}, {}, arc::kErrSkipped},
      {{{"link", 1, false, arc::kErrSkipped}, {"z.txt", 5, false, arc::kErrDamaged}}, {}, {}, arc::kErrDamaged},
      // Left out by the caller's patterns: not even noted.
      {{{"../out.txt", 1, false, 0, 0, false}, {"in.txt"}}, {"1:in.txt"}, {}, arc::kOk},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    arc_test::TempDir t;
    Job job(c.entries, To(t / "out"));
    ASSERT_EQ(job.decided, arc::kOk);
    EXPECT_EQ(job.Files(t / "out"), c.files);
    EXPECT_EQ(job.host.notes, c.notes);
    EXPECT_EQ(job.plan->Finish(), c.result);
  }
}

// Paths junked: every file straight into the destination, folder entries not made; two files that
// meet there are one name.
TEST(ExtractPlan, PathsJunked) {
  arc_test::TempDir t;
  arc::ExtractSwitches s = To(t / "out");
  s.keep_paths = false;
  Job job({Folder("d/"), {"d/a.txt"}, {"e/a.txt"}, {"b.txt"}}, s, {OverwriteAnswer::kYes});
  ASSERT_EQ(job.decided, arc::kOk);
  EXPECT_EQ(job.Files(t / "out"), (Names{"2:a.txt", "3:b.txt"}));
  EXPECT_EQ(job.host.asked, Names{"overwrite " + arc::PathToUtf8(t / "out/a.txt")});
  EXPECT_FALSE(fs::exists(t / "out/d"));
}

// Entries that land on one file ask one question, about the last against the first: 上書き writes
// the last, スキップ the first; a folder and a file of one name: the first of them wins.
TEST(ExtractPlan, EntriesOfOneNameAskOnce) {
  std::vector<E> same = {{"t.txt"}, {"u.txt"}, {"t.txt"}, {"t.txt"}};
#ifdef _WIN32
  same[2].name = "T.TXT";  // Windows takes these for one file
  same[3].name = "t.txt.";
#endif
  struct Case {
    std::vector<E> entries;
    std::vector<OverwriteAnswer> answers;
    int decided;
    Names files;
    size_t questions;
    int result;
  };
  const Case cases[] = {
      {same, {OverwriteAnswer::kYes}, arc::kOk, {"1:u.txt", "3:t.txt"}, 1, arc::kOk},
      {same, {OverwriteAnswer::kNo}, arc::kOk, {"0:t.txt", "1:u.txt"}, 1, arc::kErrSkipped},
      {same, {OverwriteAnswer::kCancel}, arc::kErrCancelled, {}, 1, arc::kErrCancelled},
      {{{"a.txt"}, {"a.txt"}, {"b.txt"}, {"b.txt"}}, {OverwriteAnswer::kYesToAll}, arc::kOk, {"1:a.txt", "3:b.txt"}, 1, arc::kOk},
      {{{"a.txt"}, {"a.txt"}, {"b.txt"}, {"b.txt"}}, {OverwriteAnswer::kNoToAll}, arc::kOk, {"0:a.txt", "2:b.txt"}, 1, arc::kErrSkipped},
      {{Folder("d/"), {"d"}, Folder("d")}, {}, arc::kOk, {}, 0, arc::kErrWrite},
      {{{"d"}, Folder("d/")}, {}, arc::kOk, {"0:d"}, 0, arc::kErrWrite},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    arc_test::TempDir t;
    Job job(c.entries, To(t / "out"), c.answers);
    EXPECT_EQ(job.decided, c.decided);
    EXPECT_EQ(job.host.asked.size(), c.questions);
    if (c.decided != arc::kOk) {
      EXPECT_FALSE(fs::exists(t / "out")) << "a cancelled plan made its destination";
      continue;
    }
    EXPECT_EQ(job.Files(t / "out"), c.files);
    EXPECT_EQ(job.plan->Finish(), c.result);
  }
  // A thousand entries of one name: one question.
  arc_test::TempDir t;
  Job many(std::vector<E>(1000, E{"t.txt"}), To(t / "out"), {OverwriteAnswer::kYes, OverwriteAnswer::kYes});
  EXPECT_EQ(many.host.asked.size(), 1u);
  EXPECT_EQ(many.Files(t / "out"), Names{"999:t.txt"});
}

// Files already there, learnt before anything is written: asked about in archive order, the "all"
// answers holding for the later ones; a name several entries share still asks once, about the file
// there; a folder where a file goes fails that entry. The overwrite rules decide without a question.
TEST(ExtractPlan, ExistingFilesAndTheirAnswers) {
  struct Case {
    std::vector<OverwriteAnswer> answers;
    arc::OverwriteRule rule;
    int decided;
    Names files;
    size_t questions;
    int result;
  };
  // a.txt and b.txt are there (b.txt older than the archive's), c.txt twice in the archive is
  // there too, d.txt is new, e is a folder there.
  const std::vector<E> entries = {{"a.txt", 1, false, 0, kJan2020 - kDay},
                                  {"b.txt", 1, false, 0, kJan2020 + kDay},
                                  {"c.txt"},
                                  {"d.txt"},
                                  {"c.txt"},
                                  {"e"}};
  const Case cases[] = {
      {{OverwriteAnswer::kYes, OverwriteAnswer::kNo, OverwriteAnswer::kYes}, arc::OverwriteRule::kAsk, arc::kOk,
       {"0:a.txt+", "3:d.txt", "4:c.txt+"}, 3, arc::kErrWrite},
      {{OverwriteAnswer::kNo, OverwriteAnswer::kYesToAll}, arc::OverwriteRule::kAsk, arc::kOk,
       {"1:b.txt+", "3:d.txt", "4:c.txt+"}, 2, arc::kErrWrite},
      {{OverwriteAnswer::kNoToAll}, arc::OverwriteRule::kAsk, arc::kOk, {"3:d.txt"}, 1, arc::kErrWrite},
      {{OverwriteAnswer::kYes, OverwriteAnswer::kCancel}, arc::OverwriteRule::kAsk, arc::kErrCancelled, {}, 2, 0},
      {{}, arc::OverwriteRule::kAlways, arc::kOk, {"0:a.txt+", "1:b.txt+", "3:d.txt", "4:c.txt+"}, 0, arc::kErrWrite},
      {{}, arc::OverwriteRule::kNever, arc::kOk, {"3:d.txt"}, 0, arc::kErrWrite},
      {{}, arc::OverwriteRule::kNewer, arc::kOk, {"1:b.txt+", "3:d.txt"}, 0, arc::kErrWrite},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    arc_test::TempDir t;
    for (const char* name : {"out/a.txt", "out/b.txt", "out/c.txt"}) t.Write(name, "mine");
    t.Mkdir("out/e");
    for (const char* name : {"out/a.txt", "out/b.txt", "out/c.txt"}) arc::ApplyMetadata(t / name, {kJan2020, 0, 0}, 0);
    arc::ExtractSwitches s = To(t / "out");
    s.overwrite = c.rule;
    Job job(entries, s, c.answers);
    EXPECT_EQ(job.decided, c.decided);
    EXPECT_EQ(job.host.asked.size(), c.questions);
    if (c.decided != arc::kOk) continue;
    EXPECT_EQ(job.Files(t / "out"), c.files);
    EXPECT_EQ(job.plan->Finish(), c.result) << "e: a folder where a file goes";
  }
  // The question about the name shared by two entries is about the file there.
  arc_test::TempDir t;
  t.Write("out/c.txt", "mine");
  Job job({{"c.txt"}, {"c.txt"}}, To(t / "out"), {OverwriteAnswer::kNo});
  EXPECT_EQ(job.Files(t / "out"), Names{});
  EXPECT_EQ(job.plan->Finish(), arc::kErrSkipped);
}

// Learnt at the create (look_first false): only names several entries share are settled before;
// the others are asked about when the engine finds their file, with the "all" answers and the
// groups' answers holding; after a cancel or a stop nothing more is asked.
TEST(ExtractPlan, ExistingFilesLearntAtTheCreate) {
  arc_test::TempDir t;
  t.Write("out/a.txt", "mine");
  t.Write("out/t.txt", "mine");
  arc::ExtractSwitches s = To(t / "out");
  s.look_first = false;
  Job job({{"a.txt"}, {"b.txt"}, {"t.txt"}, {"t.txt"}, {"c.txt"}}, s,
          {OverwriteAnswer::kYes, OverwriteAnswer::kNoToAll, OverwriteAnswer::kYes});
  ASSERT_EQ(job.decided, arc::kOk);
  EXPECT_EQ(job.Files(t / "out"), (Names{"0:a.txt", "1:b.txt", "3:t.txt+", "4:c.txt"}));
  EXPECT_EQ(job.host.asked.size(), 1u) << "only the shared name, before anything is written";
  using A = arc::ExtractPlan::Answer;
  EXPECT_EQ(job.plan->AskAtCreate(3), A::kWrite);  // its group's answer, not asked again
  EXPECT_EQ(job.plan->AskAtCreate(0), A::kSkip);   // すべてスキップ
  EXPECT_EQ(job.plan->AskAtCreate(4), A::kSkip);   // holds for the later ones
  EXPECT_EQ(job.host.asked.size(), 2u);
  EXPECT_EQ(job.plan->Finish(), arc::kErrSkipped);

  Job cancel({{"a.txt"}, {"b.txt"}}, s, {OverwriteAnswer::kCancel});
  EXPECT_EQ(cancel.plan->AskAtCreate(0), A::kCancel);
  EXPECT_TRUE(cancel.plan->UserCancelled());
  EXPECT_EQ(cancel.plan->AskAtCreate(1), A::kCancel);
  EXPECT_EQ(cancel.host.asked.size(), 1u);

  Job stopped({{"a.txt"}}, s, {OverwriteAnswer::kYes});
  const std::atomic<bool> stop{true};
  EXPECT_EQ(stopped.plan->AskAtCreate(0, &stop), A::kCancel);
  EXPECT_FALSE(stopped.plan->UserCancelled());
  EXPECT_TRUE(stopped.host.asked.empty());
}

// The declared sizes of the files to write against the destination's free space: over it, nothing is
// written and the folders the job made go; sizes the reader found impossible do not count.
TEST(ExtractPlan, FreeSpace) {
  struct Case {
    std::vector<E> entries;
    uint64_t free;
    int decided;
  };
  const Case cases[] = {
      {{{"a", 60}, {"b", 40}}, 100, arc::kOk},
      {{{"a", 60}, {"b", 41}}, 100, arc::kErrWrite},
      {{{"a", 60}, {"lie", 1ull << 40, false, arc::kErrDamaged}}, 100, arc::kOk},
      {{{"a", 60}, {"a", 90}}, 100, arc::kOk},  // one of them is written
      {{{"d/a", 60}, {"../up", 1ull << 40}}, 100, arc::kOk},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    arc_test::TempDir t;
    arc::ExtractSwitches s = To(t / "new/out");
    std::vector<fs::path> asked;
    s.free_space = [&](const fs::path& p) {
      asked.push_back(p);
      return c.free;
    };
    Job job(c.entries, s, {OverwriteAnswer::kYes});
    EXPECT_EQ(job.decided, c.decided);
    EXPECT_EQ(asked, std::vector<fs::path>{t / "new/out"});
    EXPECT_EQ(fs::exists(t / "new"), c.decided == arc::kOk);
  }
}

// The destination: made with its parents unless the caller forbids it; a file there is no folder.
// A cancel takes back the folders the job made and left empty, never one that was there, and
// keeps the ones holding finished files. Folder entries get their times at the end.
TEST(ExtractPlan, DestinationFoldersAndCancel) {
  arc_test::TempDir t;
  arc::ExtractSwitches s = To(t / "missing");
  s.create_destination = false;
  EXPECT_EQ(Job({{"a"}}, s).decided, arc::kErrNotFound);
  t.Write("file", "x");
  EXPECT_EQ(Job({{"a"}}, To(t / "file")).decided, arc::kErrWrite);

  t.Mkdir("out/there");
  Job job({Folder("there/"), Folder("e1/"), Folder("e2/in/"), {"f/x.txt"}, {"g/y.txt"}}, To(t / "out"));
  ASSERT_EQ(job.decided, arc::kOk);
  EXPECT_TRUE(fs::is_directory(t / "out/e2/in"));
  ASSERT_TRUE(job.plan->Folders().Ensure(t / "out/f"));
  t.Write("out/f/x.txt", "done");
  ASSERT_TRUE(job.plan->Folders().Ensure(t / "out/g"));
  EXPECT_EQ(job.plan->Cancel(), arc::kErrCancelled);
  std::vector<std::string> left;
  for (auto it = fs::recursive_directory_iterator(t / "out"); it != fs::recursive_directory_iterator(); ++it)
    left.push_back(Below(it->path(), t / "out"));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Names{"f", "f/x.txt", "there"}));

  arc_test::TempDir u;
  std::vector<E> entries = {Folder("d/"), Folder("d/e/"), {"d/e/f.txt"}};
  entries[0].modified = kJan2020;
  entries[1].modified = kJan2020 + kDay;
  Job timed(entries, To(u / "out"));
  ASSERT_EQ(timed.decided, arc::kOk);
  u.Write("out/d/e/f.txt", "written after the folders were made");
  EXPECT_EQ(timed.plan->Finish(), arc::kOk);
  EXPECT_EQ(arc::Stat(u / "out/d").times.modified / 10000000, kJan2020 / 10000000);
  EXPECT_EQ(arc::Stat(u / "out/d/e").times.modified / 10000000, (kJan2020 + kDay) / 10000000);
}

// A job that only tests: every chosen file is planned, nothing asked, looked at or made.
TEST(ExtractPlan, TestOnly) {
  arc_test::TempDir t;
  t.Write("out/a", "mine");
  arc::ExtractSwitches s = To(t / "out/none");
  s.test_only = true;
  Job job({{"a", 3}, {"a", 4}, Folder("d/"), {"../x", 5}}, s);
  ASSERT_EQ(job.decided, arc::kOk);
  EXPECT_EQ(job.plan->Files(), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(job.plan->TotalBytes(), 7u);
  EXPECT_TRUE(job.host.asked.empty());
  EXPECT_FALSE(fs::exists(t / "out/none"));
  EXPECT_EQ(job.plan->Finish(), arc::kErrUnsafeName);
}

}  // namespace
