// What a writer refuses, and what every DLL calls a broken file, through the real DLL entries under
// Wine: a lock that cannot be taken (a folder of its name, a name left "delete pending"), a read-only
// archive, ZIP archives cut short, and "\\?\" paths for the archive and the sources.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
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
#include "archivers/lzh/lzh_archive.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/zip/zip_reader.h"
#include "tests/common/temp_dir.h"
#include "tests/safety/dll_entries.h"
#include "tests/common/test_files.h"

namespace {

namespace fs = std::filesystem;
using arc_test::BinDir;
using arc_test::TempDir;
using namespace safety_test;

std::string Q(const std::string& s) { return "\"" + s + "\""; }
// A folder as the commands take it: with its trailing "\".
std::string Dir(const std::string& s) { return "\"" + s + "\\\""; }

// One way of writing an archive: adds `name` (in the folder `base`) to `archive`; the paths are
// given as they go into the command.
struct Writer {
  const char* what;
  const char* ext;
  std::function<int(const std::string& archive, const std::string& base, const std::string& name)> add;
  std::function<std::set<std::string>(const fs::path&)> names;
};

std::vector<Writer> Writers() {
  return {
      {"ZIP new", ".zip",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return Call(D().zip, "-r -9 " + Q(a) + " " + Dir(b) + " " + Q(n));
       },
       ZipNames},
      {"ZIP -u", ".zip",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return Call(D().zip, "-u -9 " + Q(a) + " " + Dir(b) + " " + Q(n));
       },
       ZipNames},
      {"LZH a", ".lzh",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return Call(D().unlha, "a " + Q(a) + " " + Dir(b) + " " + Q(n));
       },
       LzhNames},
      {"LZH u", ".lzh",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return Call(D().unlha, "u " + Q(a) + " " + Dir(b) + " " + Q(n));
       },
       LzhNames},
      {"TEV a", ".tev",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return CallTev("a " + Q(a) + " " + Q(b) + " " + Q(n));
       },
       TevNames},
  };
}

// The updating writers: the ones that keep what the archive held.
std::vector<Writer> Updaters() {
  std::vector<Writer> w;
  for (Writer& f : Writers())
    if (std::string(f.what) != "ZIP new") w.push_back(f);
  return w;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(arc::PathToUtf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// Two jobs add a file each at the same moment; their codes.
std::pair<int, int> TwoAtOnce(const Writer& w, const fs::path& archive, const fs::path& base) {
  std::atomic<int> ready{0};
  int rc[2];
  auto job = [&](int k) {
    ++ready;
    while (ready < 2) std::this_thread::yield();
    rc[k] = w.add(U(archive), U(base), k ? "b.txt" : "a.txt");
  };
  std::thread a(job, 0), b(job, 1);
  a.join();
  b.join();
  return {rc[0], rc[1]};
}

// A folder holding the lock's name: no lock can be made, so neither job writes (0x8006), and the
// archive is as it was.
TEST(LockCannotBeTaken, AFolderOfItsNameStopsEveryWriter) {
  ASSERT_TRUE(D().ok()) << U(BinDir());
  for (const Writer& w : Updaters()) {
    SCOPED_TRACE(w.what);
    TempDir t;
    t.Write("src/old.txt", "old");
    t.Write("src/a.txt", "a");
    t.Write("src/b.txt", "b");
    const fs::path archive = t / (std::string("held") + w.ext);
    ASSERT_EQ(w.add(U(archive), U(t / "src"), "old.txt"), arc::kOk);
    const std::string before = TempDir::Read(archive);
    fs::create_directory(arc::ArchiveLock::LockPathOf(archive));
    auto [a, b] = TwoAtOnce(w, archive, t / "src");
    EXPECT_EQ(a, arc::kErrWrite) << std::hex << a;
    EXPECT_EQ(b, arc::kErrWrite) << std::hex << b;
    EXPECT_EQ(TempDir::Read(archive), before);
    fs::remove(arc::ArchiveLock::LockPathOf(archive));
    EXPECT_EQ(Listing(t.path()), (std::vector<std::string>{arc::PathToUtf8(archive.filename()), "src"}));
  }
}

// The lock's name held by another program's handle (a virus scanner or an indexer) after the last
// job let go of it. Windows keeps such a name "delete pending" and refuses to open it (access denied);
// Wine refuses a name marked for deletion with a sharing violation, and lets a closed lock's name be
// opened again. In every case no two writers write at once: a job that reports success has its file
// in the archive, and while the name is marked for deletion both are refused as in use.
TEST(LockCannotBeTaken, ANameLeftDeletePendingCountsAsHeld) {
  ASSERT_TRUE(D().ok());
  for (const Writer& w : Updaters()) {
    for (bool marked : {true, false}) {
      SCOPED_TRACE(std::string(w.what) + (marked ? ", marked for deletion" : ", scanner on the last lock"));
      TempDir t;
      t.Write("src/old.txt", "old");
      t.Write("src/a.txt", "a");
      t.Write("src/b.txt", "b");
      t.Write("src/c.txt", "c");
      const fs::path archive = t / (std::string("pending") + w.ext);
      ASSERT_EQ(w.add(U(archive), U(t / "src"), "old.txt"), arc::kOk);
      const std::string before = TempDir::Read(archive);

      const fs::path lock_path = arc::ArchiveLock::LockPathOf(archive);
      const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      HANDLE scanner, marker = INVALID_HANDLE_VALUE;
      {
        arc::ArchiveLock last_job;
        ASSERT_EQ(last_job.Acquire(archive), arc::kOk);
        scanner = CreateFileW(lock_path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
      }
      if (marked) {
        // Windows marked the name when the lock closed; Wine is told so by a handle that stays open.
        marker = CreateFileW(lock_path.c_str(), GENERIC_READ | DELETE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
        FILE_DISPOSITION_INFO gone{TRUE};
        if (marker != INVALID_HANDLE_VALUE) {
          ASSERT_TRUE(SetFileInformationByHandle(marker, FileDispositionInfo, &gone, sizeof gone));
        }
      }
      auto [a, b] = TwoAtOnce(w, archive, t / "src");
      std::set<std::string> held = w.names(archive);
      if (marked) {
        EXPECT_EQ(a, arc::kErrInUse) << std::hex << a;
        EXPECT_EQ(b, arc::kErrInUse) << std::hex << b;
        EXPECT_EQ(TempDir::Read(archive), before);
      } else {
        EXPECT_TRUE(a == arc::kOk || a == arc::kErrInUse) << std::hex << a;
        EXPECT_TRUE(b == arc::kOk || b == arc::kErrInUse) << std::hex << b;
        EXPECT_TRUE(a != arc::kOk || held.count("a.txt")) << "lost update";
        EXPECT_TRUE(b != arc::kOk || held.count("b.txt")) << "lost update";
      }
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
      CloseHandle(scanner);
      // The scanner has let go: the name is free again.
      EXPECT_EQ(w.add(U(archive), U(t / "src"), "c.txt"), arc::kOk);
      held = w.names(archive);
      EXPECT_TRUE(held.count("old.txt") && held.count("c.txt"));
      EXPECT_EQ(Listing(t.path()), (std::vector<std::string>{arc::PathToUtf8(archive.filename()), "src"}));
    }
  }
}

// A read-only archive is refused at once by every writer, with its bytes and its attribute as they were
// and nothing left beside it.
TEST(ReadOnlyArchive, IsRefusedByEveryWriter) {
  ASSERT_TRUE(D().ok());
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    TempDir t;
    t.Write("src/old.txt", "old");
    t.Write("src/new.txt", "new");
    const fs::path archive = t / (std::string("ro") + w.ext);
    ASSERT_EQ(w.add(U(archive), U(t / "src"), "old.txt"), arc::kOk);
    const std::string before = TempDir::Read(archive);
    ASSERT_TRUE(SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(w.add(U(archive), U(t / "src"), "new.txt"), arc::kErrWrite);
    EXPECT_EQ(GetFileAttributesW(archive.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    EXPECT_EQ(TempDir::Read(archive), before);
    EXPECT_EQ(Listing(t.path()), (std::vector<std::string>{arc::PathToUtf8(archive.filename()), "src"}));
    SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(w.add(U(archive), U(t / "src"), "new.txt"), arc::kOk) << "writable again";
  }
}

// A ZIP archive cut short is damaged (0x8008) for every ZIP entry, and its check calls it a ZIP
// archive so that the tool hands it to the extraction that names the damage; a file that is no ZIP
// at all is "not an archive" (0x8007) everywhere.
TEST(CutZipArchive, IsDamagedForEveryEntry) {
  ASSERT_TRUE(D().ok());
  TempDir t;
  for (int k = 0; k < 20; ++k) t.Write("src/f" + std::to_string(k) + ".txt", std::string(3000 + k, 'a' + k));
  const fs::path good = t / "good.zip";
  ASSERT_EQ(Call(D().zip, "-r -9 " + Q(U(good)) + " " + Dir(U(t / "src")) + " *.*"), arc::kOk);
  const std::string z = TempDir::Read(good);
  arc::FileSource src(good);
  zip::Archive ar;
  ASSERT_EQ(zip::ReadCentralDirectory(src, &ar), arc::kOk);
  ASSERT_GT(ar.cd_offset, 0u);

  struct Case {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"cut by 10 bytes", z.substr(0, z.size() - 10), arc::kErrDamaged},
      {"cut in half", z.substr(0, z.size() / 2), arc::kErrDamaged},
      {"cut at the central directory", z.substr(0, static_cast<size_t>(ar.cd_offset)), arc::kErrDamaged},
      {"not a ZIP at all", std::string(5000, 'x'), arc::kErrNotArchive},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "case" + std::to_string(n++);
    const fs::path archive = t.Write(name + ".zip", c.bytes);
    EXPECT_EQ(Call(D().zip, "-u -9 " + Q(U(archive)) + " " + Dir(U(t / "src")) + " \"f0.txt\""), c.code);
    EXPECT_EQ(TempDir::Read(archive), c.bytes);
    const fs::path out = t / (name + "-out");
    EXPECT_EQ(Call(D().sevenzip, "x " + Q(U(archive)) + " \"-o" + U(out) + "\" *.*"), c.code);
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "nothing extracted";
    EXPECT_EQ(D().sevenzip_check(arc::Utf8ToAnsi(U(archive)).c_str(), 1) != 0, c.code == arc::kErrDamaged);
  }
}

// "\\?\" paths for the archive, the base folder and the destination: every DLL writes, updates,
// checks and extracts with them as with ordinary paths.
TEST(LongPrefixPaths, WorkInEveryDll) {
  ASSERT_TRUE(D().ok());
  TempDir t;
  t.Write("src/a.txt", "alpha");
  t.Write("src/sub/b.txt", "beta");
  t.Write("list/rp.lst", "\"a.txt\"\r\n");
  const std::string P = "\\\\?\\" + U(t.path());
  struct Case {
    const char* what;
    const char* ext;
    std::function<int(const std::string& archive, const std::string& base, const std::string& name)> add;
    std::function<int(const std::string& archive, const std::string& out)> extract;
    std::function<bool(const std::string& archive)> check;
    std::function<std::set<std::string>(const fs::path&)> names;
    std::function<int(const std::string& archive, const std::string& base, const std::string& list)> add_list;
  } cases[] = {
      {"ZIP", ".zip",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return Call(D().zip, "-r -u -9 " + Q(a) + " " + Dir(b) + " " + Q(n));
       },
       [](const std::string& a, const std::string& o) { return Call(D().sevenzip, "x " + Q(a) + " \"-o" + o + "\" *.*"); },
       [](const std::string& a) { return D().sevenzip_check(arc::Utf8ToAnsi(a).c_str(), 1) != 0; }, ZipNames,
       [](const std::string& a, const std::string& b, const std::string& l) {
         return Call(D().zip, "-u -9 " + Q(a) + " " + Dir(b) + " @" + Q(l));
       }},
      {"LZH", ".lzh",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return Call(D().unlha, "u -d1 " + Q(a) + " " + Dir(b) + " " + Q(n));
       },
       [](const std::string& a, const std::string& o) { return Call(D().unlha, "x -jyc " + Q(a) + " " + Dir(o) + " *.*"); },
       [](const std::string& a) { return D().unlha_check(arc::Utf8ToAnsi(a).c_str(), 1) != 0; }, LzhNames,
       [](const std::string& a, const std::string& b, const std::string& l) {
         return Call(D().unlha, "u " + Q(a) + " " + Dir(b) + " @" + Q(l));
       }},
      {"TEV", ".tev",
       [](const std::string& a, const std::string& b, const std::string& n) {
         return CallTev("a " + Q(a) + " " + Q(b) + " " + Q(n));
       },
       [](const std::string& a, const std::string& o) { return CallTev("x " + Q(a) + " " + Q(o) + " *.*"); },
       [](const std::string& a) { return D().tev_check(arc::Utf8ToAnsi(a).c_str()) != 0; }, TevNames,
       [](const std::string& a, const std::string& b, const std::string& l) {
         return CallTev("a " + Q(a) + " " + Q(b) + " @" + l);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = P + "\\long" + c.ext;
    EXPECT_EQ(c.add(archive, P + "\\src", "a.txt"), arc::kOk);
    EXPECT_EQ(c.add(archive, P + "\\src", "*.*"), arc::kOk) << "an update, walking the folder";
    EXPECT_TRUE(c.check(archive));
    const std::string out = P + "\\out" + c.ext;
    EXPECT_EQ(c.extract(archive, out), arc::kOk);
    EXPECT_EQ(TempDir::Read(t / ("out" + std::string(c.ext) + "/a.txt")), "alpha");
    EXPECT_EQ(TempDir::Read(t / ("out" + std::string(c.ext) + "/sub/b.txt")), "beta");
    // An archive inside the folder being compressed is not its own source, nor are its lock and
    // temporary files.
    const std::string self = std::string("self") + c.ext;
    EXPECT_EQ(c.add(P + "\\src\\" + self, P + "\\src", "*.*"), arc::kOk);
    const std::set<std::string> names = c.names(t / ("src/" + self));
    EXPECT_TRUE(names.count("a.txt"));
    for (const std::string& n : names) EXPECT_EQ(n.find("self"), std::string::npos) << n;
    fs::remove(t / ("src/" + self));
    // A list file named by its "\\?\" path.
    const std::string listed = std::string("listed") + c.ext;
    EXPECT_EQ(c.add_list(P + "\\" + listed, P + "\\src", P + "\\list\\rp.lst"), arc::kOk);
    EXPECT_EQ(c.names(t / listed), (std::set<std::string>{"a.txt"}));
  }
  std::vector<std::string> left = Listing(t.path());
  EXPECT_EQ(left, (std::vector<std::string>{"list", "listed.lzh", "listed.tev", "listed.zip", "long.lzh", "long.tev",
                                       "long.zip", "out.lzh", "out.tev", "out.zip", "src"}))
      << "no lock or temporary file left";
}

}  // namespace
