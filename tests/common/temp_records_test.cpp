// Temporary files: their names say whose they are, but only a job's own record lets a later job
// remove one, after that job has ended (killed, whatever its process id now names).
#include "archivers/common/temp_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archivers/common/atomic_file.h"
#include "archivers/common/extract_file.h"
#include "archivers/common/temp_names.h"
#include "ended_process.h"
#include "program_start.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using arc_test::EndedPid;
using arc_test::Hex;

constexpr const char* kChildVar = "TEBROKU_KILLED_JOB_FOLDER";

// The records of this test in a folder of its own (other tests' killed jobs are not ours to count).
class RecordFolder {
 public:
  RecordFolder() {
#ifdef _WIN32
    SetEnvironmentVariableW(L"LOCALAPPDATA", dir_.path().c_str());
#else
    setenv("XDG_CACHE_HOME", dir_.path().c_str(), 1);
#endif
  }
  ~RecordFolder() {
#ifdef _WIN32
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
#else
    unsetenv("XDG_CACHE_HOME");
#endif
  }
  std::vector<fs::path> Records() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(arc::TempRecordFolder(), ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    return out;
  }

 private:
  arc_test::TempDir dir_;
};

// What a job killed in its work leaves: an archive and an extracted file half written.
void StartJobsAndDie(const fs::path& dir) {
  static arc::AtomicFile archive;
  static arc::ExtractedFile extracted;
  if (!archive.Open(dir / "r.zip") || !archive.file().Write(std::string(5000, 'k').data(), 5000) ||
      !archive.file().Flush() || !extracted.CreateReplacing(dir / "report.txt") || !extracted.Write("half", 4))
    std::abort();
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  _exit(9);
#endif
}

// The child's part: runs only when the parent starts it.
TEST(TempRecords, KilledJobChild) {
#ifdef _WIN32
  wchar_t dir[1024];
  if (GetEnvironmentVariableW(L"TEBROKU_KILLED_JOB_FOLDER", dir, 1024) == 0) GTEST_SKIP();
  StartJobsAndDie(dir);
#else
  GTEST_SKIP();
#endif
}

void RunKilledJob(const fs::path& dir) {
#ifdef _WIN32
  SetEnvironmentVariableW(L"TEBROKU_KILLED_JOB_FOLDER", dir.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=TempRecords.KilledJobChild";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(arc_test::StartProgram(nullptr, cmd.data(), 0, si, pi, arc_test::ProgramName(self)));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  SetEnvironmentVariableW(L"TEBROKU_KILLED_JOB_FOLDER", nullptr);
  ASSERT_EQ(code, 9u);
#else
  (void)kChildVar;
  const pid_t pid = fork();
  if (pid == 0) StartJobsAndDie(dir);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
#endif
}

std::vector<std::string> TempsIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tebroku-") != std::string::npos) out.push_back(name);
  }
  return out;
}

TEST(TempNames, NamesSayWhoseTheyAre) {
  const fs::path target = fs::path("dir") / "report.zip";
  const fs::path a = arc::NewTempPathFor(target), b = arc::NewTempPathFor(target);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), target.parent_path());
  EXPECT_EQ(a.filename().string().rfind("report.zip.tebroku-", 0), 0u) << a;
  // A name too long to extend keeps the temporary name within one name's limit.
  const fs::path long_target = fs::path(std::string(200, 'n') + ".lzh");
  EXPECT_EQ(arc::TempStemOf(long_target), fs::path("tebroku-archive"));
  EXPECT_LT(arc::NewTempPathFor(long_target).filename().native().size(), 255u);
}

// A killed job's two temporary files go with the next job, also when the record claims the id of a
// process that runs now (ids are reused); what only looks like a temporary file stays: a user's
// file, a link to a file elsewhere, an entry just extracted under such a name, and the files of a
// job that runs.
TEST(TempRecords, AKilledJobsFilesGoAndNothingElse) {
  RecordFolder records;
  arc_test::TempDir t, outside;
  t.Write("r.zip", "old archive");
  t.Write("report.txt", "the file");
  ASSERT_NO_FATAL_FAILURE(RunKilledJob(t.path()));
  const std::vector<std::string> left = TempsIn(t.path());
  ASSERT_EQ(left.size(), 2u);
  ASSERT_EQ(records.Records().size(), 1u);
  // The record's name claims this very process.
  const fs::path record = records.Records()[0];
  const fs::path claimed = record.parent_path() / (Hex(
#ifdef _WIN32
                                                 GetCurrentProcessId()
#else
                                                 static_cast<uint32_t>(getpid())
#endif
                                                     ) + "-0.log");
  fs::rename(record, claimed);

  const std::string dead = Hex(EndedPid());
  const std::vector<std::string> foreign = {"r.zip.tebroku-" + dead + "-0.tmp", "report.txt.tebroku-" + dead + "-1.tmp",
                                            "q.txt.tebroku-ff-0.tmp"};
  for (const std::string& name : foreign) t.Write(name, "a user's file");
  const fs::path elsewhere = outside.Write("precious.txt", "outside");
  std::error_code ec;
  fs::create_symlink(elsewhere, t / ("report.txt.tebroku-" + dead + "-2.tmp"), ec);
  const bool linked = !ec;

  EXPECT_EQ(arc::RemoveEndedJobsTempsNow(), 2);
  arc::AtomicFile running;
  ASSERT_TRUE(running.Open(t / "r.zip"));
  EXPECT_EQ(arc::RemoveEndedJobsTempsNow(), 0);
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(t / name)) << name;
  for (const std::string& name : foreign) EXPECT_EQ(arc_test::TempDir::Read(t / name), "a user's file") << name;
  if (linked) {
    EXPECT_TRUE(fs::is_symlink(t / ("report.txt.tebroku-" + dead + "-2.tmp")));
  }
  EXPECT_EQ(arc_test::TempDir::Read(elsewhere), "outside");
  EXPECT_TRUE(fs::exists(running.temp_path()));
  EXPECT_EQ(arc_test::TempDir::Read(t / "r.zip"), "old archive");
  EXPECT_EQ(arc_test::TempDir::Read(t / "report.txt"), "the file");
  EXPECT_FALSE(fs::exists(claimed));  // settled
  running.Abandon();
}

#ifdef _WIN32
// An ended job's file that someone holds open stays recorded, and goes once let go.
TEST(TempRecords, AFileInUseStaysForALaterJob) {
  RecordFolder records;
  arc_test::TempDir t;
  t.Write("r.zip", "old");
  t.Write("report.txt", "the file");
  ASSERT_NO_FATAL_FAILURE(RunKilledJob(t.path()));
  const std::vector<std::string> left = TempsIn(t.path());
  ASSERT_EQ(left.size(), 2u);
  HANDLE h = CreateFileW((t.path() / left[0]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(arc::RemoveEndedJobsTempsNow(), 1);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(t / left[0]));
  EXPECT_EQ(arc::RemoveEndedJobsTempsNow(), 1);
  EXPECT_TRUE(TempsIn(t.path()).empty());
  EXPECT_TRUE(records.Records().empty());
}
#endif

}  // namespace
