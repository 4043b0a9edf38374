// Jobs that meet, through the real DLL entries under Wine: two writers of one archive (two threads of
// this program, or another process holding the archive and then crashing) must never both report
// success for a lost update; entries whose names Windows takes for one file must be asked about;
// TevGetLastResult belongs to the calling thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archivers/common/archive_lock.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/job.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/lzh/lzh_archive.h"
#include "archivers/lzh/lzh_header.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_writer.h"
#include "archivers/zip/zip_reader.h"
#include "archivers/zip/zip_writer.h"
#include "tests/common/dialog_clicker.h"
#include "tests/common/program_start.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_files.h"
#include "tests/safety/dll_entries.h"

namespace {

namespace fs = std::filesystem;
using arc_test::BinDir;
using arc_test::TempDir;
using namespace safety_test;

std::string Q(const fs::path& p) { return "\"" + U(p) + "\""; }

// One archive format as the tool writes to it: a command that adds `name` (in `base`) to `archive`,
// and the names the archive holds.
struct Format {
  const char* ext;
  std::function<int(const fs::path& archive, const fs::path& base, const std::string& name)> add;
  std::function<std::set<std::string>(const fs::path& archive)> names;
};

std::vector<Format> Writers() {
  std::vector<Format> f;
  f.push_back({".zip",
               [](const fs::path& a, const fs::path& b, const std::string& n) {
                 return Call(D().zip, "-u -9 " + Q(a) + " \"" + U(b) + "\\\" \"" + n + "\"");
               },
               ZipNames});
  f.push_back({".lzh",
               [](const fs::path& a, const fs::path& b, const std::string& n) {
                 return Call(D().unlha, "u " + Q(a) + " \"" + U(b) + "\\\" \"" + n + "\"");
               },
               LzhNames});
  f.push_back({".tev",
               [](const fs::path& a, const fs::path& b, const std::string& n) {
                 return CallTev("a " + Q(a) + " " + Q(b) + " \"" + n + "\"");
               },
               TevNames});
  return f;
}

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

// Two threads add a file each to the same archive at the same moment, round after round (the first
// round creates the archive). Either may be refused as "in use", but every job that reported
// success has its file in the final archive: no update is lost.
TEST(OneWriterPerArchive, TwoThreadsNeverLoseAnUpdate) {
  ASSERT_TRUE(D().ok()) << U(BinDir());
  for (const Format& f : Writers()) {
    SCOPED_TRACE(f.ext);
    TempDir t;
    const fs::path archive = t / (std::string("shared") + f.ext);
    std::set<std::string> reported;
    int refused = 0;
    for (int round = 0; round < 6; ++round) {
      std::string names[2];
      int rc[2];
      for (int k = 0; k < 2; ++k) {
        names[k] = "r" + std::to_string(round) + "-" + std::to_string(k) + ".bin";
        t.Write("src/" + names[k], Noise(1 << 20, round * 2 + k));
      }
      std::atomic<int> ready{0};
      auto job = [&](int k) {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        rc[k] = f.add(archive, t / "src", names[k]);
      };
      std::thread a(job, 0), b(job, 1);
      a.join();
      b.join();
      for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(rc[k] == arc::kOk || rc[k] == arc::kErrInUse) << std::hex << rc[k];
        if (rc[k] == arc::kOk) reported.insert(names[k]);
        if (rc[k] == arc::kErrInUse) ++refused;
      }
    }
    std::set<std::string> held = f.names(archive);
    for (const std::string& n : reported) EXPECT_TRUE(held.count(n)) << "lost update: " << n;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(t.path())) left.push_back(arc::PathToUtf8(e.path().filename()));
    EXPECT_EQ(left.size(), 2u) << "only the archive and src remain (no lock or temporary file)";
    std::printf("%s: %d of 12 jobs refused as in use\n", f.ext, refused);
  }
}

// The other process of the two-process case: holds the lock of the archive named in
// TEBROKU_LOCK_CHILD until it is killed. Skipped unless started by the test below.
TEST(LockHolderProcess, HoldsUntilKilled) {
  const char* target = std::getenv("TEBROKU_LOCK_CHILD");
  if (!target) GTEST_SKIP() << "started only as the other process of a test";
  arc::ArchiveLock lock;
  if (lock.Acquire(arc::PathFromUtf8(target)) != arc::kOk || !lock.held()) return;
  std::string ready = std::string(target) + ".ready";
  arc::File f;
  f.Create(arc::PathFromUtf8(ready));
  f.Close();
  Sleep(INFINITE);
}

// Another process writes the archive: each DLL refuses at once with 0x8012 and leaves the archive
// as it was. The other process then dies without cleaning up (killed): its lock goes with it, and
// the next job succeeds.
TEST(OneWriterPerArchive, AnotherProcessHoldsTheArchiveUntilItCrashes) {
  ASSERT_TRUE(D().ok());
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  for (const Format& f : Writers()) {
    SCOPED_TRACE(f.ext);
    TempDir t;
    t.Write("src/old.txt", "old");
    t.Write("src/new.txt", "new");
    const fs::path archive = t / (std::string("held") + f.ext);
    ASSERT_EQ(f.add(archive, t / "src", "old.txt"), arc::kOk);
    const std::string before = TempDir::Read(archive);

    SetEnvironmentVariableW(L"TEBROKU_LOCK_CHILD", archive.c_str());
    std::wstring cmdline = L"\"" + std::wstring(self) + L"\" --gtest_filter=LockHolderProcess.*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = arc_test::StartProgram(self, cmdline.data(), 0, si, pi, arc_test::ProgramName(self));
    SetEnvironmentVariableW(L"TEBROKU_LOCK_CHILD", nullptr);
    ASSERT_TRUE(started);
    fs::path ready = archive;
    ready += ".ready";
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i) Sleep(10);
    ASSERT_TRUE(fs::exists(ready)) << "the other process took the lock";

    EXPECT_EQ(f.add(archive, t / "src", "new.txt"), arc::kErrInUse);
    EXPECT_EQ(TempDir::Read(archive), before);

    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(f.add(archive, t / "src", "new.txt"), arc::kOk);
    EXPECT_EQ(f.names(archive), (std::set<std::string>{"new.txt", "old.txt"}));
    EXPECT_FALSE(fs::exists(arc::ArchiveLock::LockPathOf(archive))) << "no lock file left behind";
  }
}

// The other process of the killed-writer case: writes the archive named in TEBROKU_KILLED_WRITER
// (format by its extension) from the big file beside it until it is killed.
TEST(KilledWriterProcess, WritesUntilKilled) {
  const char* target = std::getenv("TEBROKU_KILLED_WRITER");
  if (!target) GTEST_SKIP() << "started only as the other process of a test";
  const fs::path archive = arc::PathFromUtf8(target);
  for (const Format& f : Writers())
    if (archive.extension() == f.ext) f.add(archive, archive.parent_path() / "src", "big.bin");
}

// A job killed while it writes leaves its temporary file (and only that) beside the archive; the
// next job on the archive removes it, through each DLL.
TEST(KilledWriter, ItsTemporaryFileGoesWithTheNextJob) {
  ASSERT_TRUE(D().ok());
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  for (const Format& f : Writers()) {
    SCOPED_TRACE(f.ext);
    TempDir t;
    t.Write("src/big.bin", Noise(48u << 20, 7));
    t.Write("src/small.txt", "small");
    const fs::path archive = t / (std::string("big") + f.ext);
    const auto temps = [&] {
      std::vector<fs::path> out;
      for (const auto& e : fs::directory_iterator(t.path()))
        if (e.path().filename().string().find(".tebroku-") != std::string::npos &&
            e.path().extension() == ".tmp")
          out.push_back(e.path());
      return out;
    };
    SetEnvironmentVariableW(L"TEBROKU_KILLED_WRITER", archive.c_str());
    std::wstring cmdline = L"\"" + std::wstring(self) + L"\" --gtest_filter=KilledWriterProcess.*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = arc_test::StartProgram(self, cmdline.data(), 0, si, pi, arc_test::ProgramName(self));
    SetEnvironmentVariableW(L"TEBROKU_KILLED_WRITER", nullptr);
    ASSERT_TRUE(started);
    // Killed once a megabyte is written (its record is written before its first byte).
    bool writing = false;
    for (int i = 0; i < 3000 && !writing && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; ++i) {
      Sleep(5);
      std::error_code ec;
      for (const fs::path& p : temps()) writing = writing || fs::file_size(p, ec) > (1u << 20);
    }
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    ASSERT_TRUE(writing) << "the other process never started writing";
    ASSERT_EQ(temps().size(), 1u);
    ASSERT_FALSE(fs::exists(archive));

    EXPECT_EQ(f.add(archive, t / "src", "small.txt"), arc::kOk);
    EXPECT_TRUE(temps().empty());
    EXPECT_EQ(f.names(archive), (std::set<std::string>{"small.txt"}));
  }
}

// Reading is not held up by a writer: extraction works while the lock is taken.
TEST(OneWriterPerArchive, ReadersAreNotHeldUp) {
  ASSERT_TRUE(D().ok());
  TempDir t;
  t.Write("src/a.txt", "a");
  const fs::path archive = t / "r.zip";
  ASSERT_EQ(Call(D().zip, "-u -9 " + Q(archive) + " \"" + U(t / "src") + "\\\" \"a.txt\""), arc::kOk);
  arc::ArchiveLock lock;
  ASSERT_EQ(lock.Acquire(archive), arc::kOk);
  EXPECT_EQ(Call(D().sevenzip, "x " + Q(archive) + " \"-o" + U(t / "out") + "\" *.*"), arc::kOk);
  EXPECT_EQ(TempDir::Read(t / "out/a.txt"), "a");
  // A second spelling of the same archive (case, a trailing dot) is the same archive.
  EXPECT_EQ(Call(D().zip, "-u -9 \"" + U(t / "R.ZIP.") + "\" \"" + U(t / "src") + "\\\" \"a.txt\""),
            arc::kErrInUse);
}

// An update of an archive that an extraction is reading ends at once with 0x8012 and changes
// nothing, as for a second writer (it once did its whole work and then failed to replace the open
// archive); once the extraction has ended the same update succeeds and no lock file stays.
TEST(OneWriterPerArchive, UpdateDuringAnExtractionIsRefusedAtOnce) {
  ASSERT_TRUE(D().ok());
  const std::function<int(const fs::path&, const fs::path&)> extract[] = {
      [](const fs::path& a, const fs::path& out) { return Call(D().sevenzip, "x " + Q(a) + " \"-o" + U(out) + "\" *.*"); },
      [](const fs::path& a, const fs::path& out) { return Call(D().unlha, "x -jyc " + Q(a) + " \"" + U(out) + "\\\" *.*"); },
      [](const fs::path& a, const fs::path& out) { return CallTev("x " + Q(a) + " " + Q(out) + " *.*"); },
  };
  std::vector<Format> writers = Writers();
  for (size_t k = 0; k < writers.size(); ++k) {
    const Format& f = writers[k];
    SCOPED_TRACE(f.ext);
    TempDir t;
    t.Write("src/old.txt", "old");
    t.Write("src/new.txt", "new");
    const fs::path archive = t / (std::string("read") + f.ext);
    ASSERT_EQ(f.add(archive, t / "src", "old.txt"), arc::kOk);
    const std::string before = TempDir::Read(archive);
    t.Write("out/old.txt", "existing");  // the extraction stops at the overwrite question
    int during = -1;
    DWORD took = 0;
    arc_test::DialogClicker clicker([&] {
      HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
      if (!dlg) return;
      const DWORD start = GetTickCount();
      during = f.add(archive, t / "src", "new.txt");
      took = GetTickCount() - start;
      arc_test::ClickButton(dlg, arc::dll::kIdOverwriteYes);
    });
    EXPECT_EQ(extract[k](archive, t / "out"), arc::kOk);
    clicker.Join();
    EXPECT_EQ(during, arc::kErrInUse) << std::hex << during;
    std::printf("%s: update refused after %lu ms\n", f.ext, static_cast<unsigned long>(took));
    EXPECT_EQ(TempDir::Read(archive), before);
    EXPECT_EQ(TempDir::Read(t / "out/old.txt"), "old");
    EXPECT_EQ(f.add(archive, t / "src", "new.txt"), arc::kOk);
    EXPECT_EQ(f.names(archive), (std::set<std::string>{"new.txt", "old.txt"}));
    EXPECT_FALSE(fs::exists(arc::ArchiveLock::LockPathOf(archive))) << "no lock file left behind";
  }
}

// "t.txt", "t.txt." and "t.txt " are one file on Windows. Each DLL asks once for the three (one
// answer per name) and writes one file: the last one when the user answered 上書き, the first when
// スキップ.
TEST(NamesWindowsFolds, AreAskedAboutAsOneFile) {
  ASSERT_TRUE(D().ok());
  TempDir t;
  const std::string contents[] = {"first", "second", "third"};
  const std::string names[] = {"t.txt", "t.txt.", "t.txt "};
  std::vector<arc::SourceItem> items;
  for (int k = 0; k < 3; ++k) {
    arc::SourceItem it;
    it.full = t.Write("src/" + std::to_string(k), contents[k]);
    it.name = names[k];
    it.info = arc::Stat(it.full);
    items.push_back(it);
  }
  arc::ScriptedJobHost host;
  ASSERT_EQ(zip::WriteArchive(t / "names.zip", items, zip::WriteOptions{}, host), arc::kOk);
  ASSERT_EQ(lzh::WriteArchive(t / "names.lzh", items, lzh::WriteOptions{}, host), arc::kOk);
  ASSERT_EQ(arc::tev::WriteArchive(t / "names.tev", items, arc::tev::WriteOptions{}, host), arc::kOk);

  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
  struct Case {
    const char* archive;
    std::function<int(const fs::path& out)> extract;
  } formats[] = {
      {"names.lzh", [&](const fs::path& out) {
         return Call(D().unlha, "x -jyc " + Q(t / "names.lzh") + " \"" + U(out) + "\\\" *.*", owner);
       }},
      {"names.tev", [&](const fs::path& out) {
         int rc = CallTev("x " + Q(t / "names.tev") + " " + Q(out) + " *.*", owner);
         return rc == arc::kErrSkipped ? arc::kOk : rc;
       }},
      {"names.zip", [&](const fs::path& out) {
         return Call(D().sevenzip, "x " + Q(t / "names.zip") + " \"-o" + U(out) + "\" *.*", owner);
       }},
  };
  struct Answers {
    int button;
    const char* content;
  } answers[] = {{arc::dll::kIdOverwriteYes, "third"}, {arc::dll::kIdOverwriteNo, "first"}};
  for (const Case& c : formats) {
    for (const Answers& a : answers) {
      SCOPED_TRACE(std::string(c.archive) + (a.button == IDYES ? " yes" : " no"));
      const fs::path out = t / (std::string("out-") + c.archive + std::to_string(a.button));
      int asked = 0;
      arc_test::DialogClicker clicker([&] {
        for (int q = 0; q < 2; ++q) {
          HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle, q == 0 ? 5000 : 1000);
          if (!dlg) return;
          ++asked;
          arc_test::ClickButton(dlg, a.button);
          arc_test::WaitUntilClosed(dlg);
        }
      });
      const int rc = c.extract(out);
      clicker.Join();
      EXPECT_EQ(rc, arc::kOk) << std::hex << rc;
      EXPECT_EQ(asked, 1);
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path());
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(TempDir::Read(files[0]), a.content);
    }
  }
  DestroyWindow(owner);
}

// A job fails on one thread; another thread's job then succeeds; the first thread still reads its own
// failure, and the second its success.
TEST(TevGetLastResult, BelongsToTheCallingThread) {
  ASSERT_TRUE(D().ok());
  TempDir t;
  t.Write("src/a.txt", "a");
  t.Write("junk.tev", "not a TEV archive");
  int first = -1, second = -1;
  std::thread failing([&] {
    D().tevmain(arc::Utf8ToAnsi("x " + Q(t / "junk.tev") + " " + Q(t / "out") + " *.*").c_str(), nullptr);
    std::thread succeeding([&] { second = CallTev("a " + Q(t / "good.tev") + " " + Q(t / "src") + " \"a.txt\""); });
    succeeding.join();
    first = D().tev_last();
  });
  failing.join();
  EXPECT_EQ(first, arc::kErrNotArchive);
  EXPECT_EQ(second, arc::kOk);
}

}  // namespace
