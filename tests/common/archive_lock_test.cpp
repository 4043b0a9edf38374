#include "archivers/common/archive_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "archivers/common/archive_read_hold.h"
#include "archivers/common/errors.h"
#include "tests/common/temp_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using arc::ArchiveLock;
using arc_test::TempDir;

size_t Entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// One holder per archive at a time, across threads; another archive is not held up; the lock file
// goes with the lock.
TEST(ArchiveLock, OneHolderPerArchive) {
  TempDir t;
  ArchiveLock first;
  ASSERT_EQ(first.Acquire(t / "a.zip"), arc::kOk);
  ASSERT_TRUE(first.held());
  int second = -1, other = -1, spelled = -1;
  std::thread th([&] {
    ArchiveLock l1, l2, l3;
    second = l1.Acquire(t / "a.zip");
    other = l2.Acquire(t / "b.zip");
    spelled = l3.Acquire(t.path() / "sub" / ".." / "a.zip");
  });
  th.join();
  EXPECT_EQ(second, arc::kErrInUse);
  EXPECT_EQ(other, arc::kOk);
  EXPECT_EQ(spelled, arc::kErrInUse);
  first.Release();
  ArchiveLock again;
  EXPECT_EQ(again.Acquire(t / "a.zip"), arc::kOk);
  again.Release();
  EXPECT_EQ(Entries(t.path()), 0u) << "no lock file stays behind";
}

// Readers hold an archive side by side and keep writers out while any of them reads; a reader
// never waits for a writer (it reads without a hold); the last one leaves no file behind.
TEST(ArchiveReadHold, ReadersTogetherWritersAfterThem) {
  TempDir t;
  auto writer = [&] {
    int rc = -1;
    std::thread th([&] {
      ArchiveLock l;
      rc = l.Acquire(t / "a.zip");
    });
    th.join();
    return rc;
  };
  {
    arc::ArchiveReadHold first(t / "a.zip");
    ASSERT_TRUE(first.held());
    {
      arc::ArchiveReadHold second(t.path() / "sub" / ".." / "a.zip");
      EXPECT_TRUE(second.held());
      EXPECT_EQ(writer(), arc::kErrInUse);
    }
    EXPECT_EQ(writer(), arc::kErrInUse) << "one reader is still reading";
  }
  EXPECT_EQ(Entries(t.path()), 0u);
  ArchiveLock w;
  ASSERT_EQ(w.Acquire(t / "a.zip"), arc::kOk);
  {
    arc::ArchiveReadHold reader(t / "a.zip");
    EXPECT_FALSE(reader.held());
  }
  EXPECT_TRUE(w.held());
  w.Release();
  EXPECT_EQ(Entries(t.path()), 0u);
}

// A name already as long as a name may be still gets a lock of its own (a hashed name).
TEST(ArchiveLock, LongNamesGetAShortLockName) {
  TempDir t;
  const std::string long_name = std::string(240, 'x') + ".zip";
  fs::path lock = ArchiveLock::LockPathOf(t / long_name);
  EXPECT_LE(lock.filename().native().size(), 64u);
  EXPECT_NE(lock, ArchiveLock::LockPathOf(t / (std::string(240, 'y') + ".zip")));
  ArchiveLock a, b;
  EXPECT_EQ(a.Acquire(t / long_name), arc::kOk);
  EXPECT_TRUE(a.held());
  EXPECT_EQ(b.Acquire(t / long_name), arc::kErrInUse);
}

// Where no lock file can be made the job is refused as a write error, and nothing is made: a folder
// of the lock's name, a missing folder.
TEST(ArchiveLock, NoLockFileMeansNoWrite) {
  TempDir t;
  fs::create_directory(ArchiveLock::LockPathOf(t / "a.zip"));
  ArchiveLock a, b;
  EXPECT_EQ(a.Acquire(t / "a.zip"), arc::kErrWrite);
  EXPECT_FALSE(a.held());
  EXPECT_EQ(b.Acquire(t / "no" / "b.zip"), arc::kErrWrite);
  EXPECT_EQ(Entries(t.path()), 1u);
}

#ifndef _WIN32
// Another process holds the archive and is killed: the system lets go of its lock, the file it
// leaves behind blocks nothing, and the next holder removes it.
TEST(ArchiveLock, DiesWithItsProcess) {
  TempDir t;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ArchiveLock lock;
    char ok = lock.Acquire(t / "a.lzh") == arc::kOk && lock.held() ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  ArchiveLock mine;
  EXPECT_EQ(mine.Acquire(t / "a.lzh"), arc::kErrInUse);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(fs::exists(ArchiveLock::LockPathOf(t / "a.lzh")));
  EXPECT_EQ(mine.Acquire(t / "a.lzh"), arc::kOk);
  mine.Release();
  EXPECT_EQ(Entries(t.path()), 0u);
  close(ready[0]);
  close(ready[1]);
}
#endif

}  // namespace
