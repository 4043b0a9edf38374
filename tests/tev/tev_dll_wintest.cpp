// TEV.DLL through its real entries under Wine, with the command strings the tool sends (in code page
// 932): compress a file, a folder and a drop list, extract into a folder given with a doubled "\" and
// into a new folder, add to an archive, answer the overwrite question, refuse what is not an archive.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/dll/common/job_runner.h"
#include "archivers/common/memory_budget.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_writer.h"
#include "tests/common/dialog_clicker.h"
#include "tests/common/ended_process.h"
#include "tests/common/test_files.h"
#include "tests/tev/tev_test_util.h"

namespace {

namespace fs = std::filesystem;
using arc_test::BinDir;
using arc_test::TempDir;
using tev_test::Snapshot;
using TevmainFn = int(WINAPI*)(LPCSTR, HWND);
using CheckFn = BOOL(WINAPI*)(LPCSTR);
using VersionFn = WORD(WINAPI*)();
using LastFn = int(WINAPI*)();

std::string A(const std::string& utf8) {
  bool lossless = true;
  std::string ansi = arc::Utf8ToAnsi(utf8, &lossless);
  EXPECT_TRUE(lossless) << utf8;
  return ansi;
}

std::string U(const fs::path& p) { return arc::PathToUtf8(p); }

// TEV.DLL in a program folder whose path holds blanks and Japanese, as "C:\Program Files\..." does.
class TevDll : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = t_.Mkdir("Program Files/てぶろ～く");
    fs::copy_file(BinDir() / "TEV.DLL", program_ / "TEV.DLL");
    module_ = LoadLibraryW((program_ / "TEV.DLL").c_str());
    ASSERT_NE(module_, nullptr);
    tevmain_ = reinterpret_cast<TevmainFn>(reinterpret_cast<void*>(GetProcAddress(module_, "Tevmain")));
    check_ = reinterpret_cast<CheckFn>(reinterpret_cast<void*>(GetProcAddress(module_, "TevCheckArchive")));
    version_ = reinterpret_cast<VersionFn>(reinterpret_cast<void*>(GetProcAddress(module_, "TevGetVersion")));
    last_ = reinterpret_cast<LastFn>(reinterpret_cast<void*>(GetProcAddress(module_, "TevGetLastResult")));
    ASSERT_TRUE(tevmain_ && check_ && version_ && last_);
    window_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);

    t_.Write("data/report.txt", tev_test::TextBytes(200000, 1));
    t_.Write("data/zero.txt", "");
    t_.Write("data/写真/a.jpg", tev_test::RandomBytes(70000, 2));
    t_.Write("data/写真/表ソ.txt", "0x5C trail bytes");
    t_.Mkdir("data/写真/空のフォルダ");
    t_.Write("data/memo ファイル.txt", "メモ");
    t_.Write("data/サブ.d/x.txt", "x");
    t_.Write("data/not listed.txt", "-");
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    if (module_) FreeLibrary(module_);
  }
  int Tevmain(const std::string& command_utf8) { return tevmain_(A(command_utf8).c_str(), window_); }
  bool Check(const fs::path& p) { return check_(A(U(p)).c_str()) != FALSE; }
  std::string D(const std::string& rel) { return U(t_ / rel); }  // a path in Windows spelling

  TempDir t_;
  fs::path program_;
  HMODULE module_ = nullptr;
  TevmainFn tevmain_ = nullptr;
  CheckFn check_ = nullptr;
  VersionFn version_ = nullptr;
  LastFn last_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(TevDll, RoundTripsOfFileFolderAndList) {
  EXPECT_EQ(version_(), 100);
  const std::string data = D("data") + "\\";
  const auto tree = Snapshot(t_ / "data");
  auto only = [&](std::vector<std::string> prefixes, const std::string& strip = "") {
    std::map<std::string, tev_test::Node> out;
    for (const auto& [name, node] : tree) {
      for (const std::string& p : prefixes) {
        if (name.size() <= strip.size()) continue;
        if (name == p || name.rfind(p + "/", 0) == 0) out[name.substr(strip.size())] = node;
      }
    }
    return out;
  };

  // One file; extracted into a destination typed as "...\x1\" (the driver appends a second "\").
  ASSERT_NE(Tevmain("a \"" + D("data/report.tev") + "\" \"" + data + "\" \"report.txt\""), 0);
  EXPECT_TRUE(Check(t_ / "data/report.tev"));
  ASSERT_NE(Tevmain("x \"" + D("data/report.tev") + "\" \"" + D("x1") + "\\\\\" *.*"), 0);
  EXPECT_EQ(Snapshot(t_ / "x1"), only({"report.txt"}));

  // A folder, with its empty folder and Japanese names; extracted into a new folder named after it.
  ASSERT_NE(Tevmain("a \"" + D("data/写真.tev") + "\" \"" + D("data/写真") + "\\\" *.*"), 0);
  ASSERT_NE(Tevmain("x \"" + D("data/写真.tev") + "\" \"" + D("out") + "\\写真\\\" *.*"), 0);
  EXPECT_EQ(Snapshot(t_ / "out/写真"), only({"写真"}, "写真/"));

  // The drop list: folders and files from one base, in the program folder, not quoted.
  std::ofstream(program_ / "rp.lst", std::ios::binary)
      << A("\"写真\" -d1\r\n\"zero.txt\" -d0\r\n\"memo ファイル.txt\" -d0\r\n\"サブ.d\" -d1\r\n");
  ASSERT_NE(Tevmain("a \"" + D("data/写真list.tev") + "\" \"" + data + "\" @" + U(program_ / "rp.lst")), 0);
  ASSERT_NE(Tevmain("x \"" + D("data/写真list.tev") + "\" \"" + D("x3") + "\\\" *.*"), 0);
  EXPECT_EQ(Snapshot(t_ / "x3"), only({"写真", "zero.txt", "memo ファイル.txt", "サブ.d"}));

  // Adding to that archive keeps what was there and replaces what has the same name.
  t_.Write("data/memo ファイル.txt", "メモ、書き直し");
  std::ofstream(program_ / "rp.lst", std::ios::binary) << A("\"memo ファイル.txt\" -d0\r\n\"not listed.txt\" -d0\r\n");
  ASSERT_NE(Tevmain("a \"" + D("data/写真list.tev") + "\" \"" + data + "\" @" + U(program_ / "rp.lst")), 0);
  ASSERT_NE(Tevmain("x \"" + D("data/写真list.tev") + "\" \"" + D("x4") + "\\\" *.*"), 0);
  auto now = Snapshot(t_ / "data");
  auto want = only({"写真", "zero.txt", "サブ.d"});
  want["memo ファイル.txt"] = now["memo ファイル.txt"];
  want["not listed.txt"] = now["not listed.txt"];
  EXPECT_EQ(Snapshot(t_ / "x4"), want);
}

// A tree deeper than MAX_PATH, into an archive whose own path is past it, and back: byte for byte.
TEST_F(TevDll, RoundTripOfATreePastMaxPath) {
  ASSERT_GT(arc_test::WriteDeepTree(t_, "deep").native().size(), 300u);
  const fs::path archive = t_.Mkdir("arc/" + arc_test::DeepFolders(9)) / arc::PathFromUtf8("深い.tev");
  ASSERT_GT(archive.native().size(), 260u);
  ASSERT_NE(Tevmain("a \"" + U(archive) + "\" \"" + D("deep") + "\\\" *.*"), 0);
  EXPECT_TRUE(Check(archive));
  ASSERT_NE(Tevmain("x \"" + U(archive) + "\" \"" + D("out") + "\\\\\" *.*"), 0);
  EXPECT_EQ(arc_test::TreeDiff(arc_test::ListTree(t_ / "out"), arc_test::ListTree(t_ / "deep")), "");
}

// Names from Unix come out under names Windows can hold (success); a drive name among them is
// skipped: the job reports 0x800B and the others still come out.
TEST_F(TevDll, NamesWindowsCannotHoldAreRenamedDrivesSkipped) {
  const std::string data = "perlabqcon";
  t_.Write("u.tev", tev_test::BuildArchive({data}, {tev_test::FileEntry("man/Dpkg::BuildTypes.3perl.gz", "perl", 0),
                                                    tev_test::FileEntry("a:b.txt", "ab", 4),
                                                    tev_test::FileEntry("what?.txt", "q", 6),
                                                    tev_test::FileEntry("CON.txt", "con", 7)}));
  ASSERT_NE(Tevmain("x \"" + D("u.tev") + "\" \"" + D("out") + "\\\" *.*"), 0) << std::hex << last_();
  EXPECT_EQ(last_(), arc::kOk);
  EXPECT_EQ(arc_test::ListTree(t_ / "out"), (std::map<std::string, std::string>{{"man/", ""},
                                                                               {"man/Dpkg__BuildTypes.3perl.gz", "perl"},
                                                                               {"a_b.txt", "ab"},
                                                                               {"what_.txt", "q"},
                                                                               {"_CON.txt", "con"}}));
  t_.Write("d.tev", tev_test::BuildArchive({"evilgood"}, {tev_test::FileEntry("C:/evil.txt", "evil", 0),
                                                          tev_test::FileEntry("good.txt", "good", 4)}));
  EXPECT_EQ(Tevmain("x \"" + D("d.tev") + "\" \"" + D("d") + "\\\" *.*"), 0);
  EXPECT_EQ(last_(), arc::kErrUnsafeName);
  EXPECT_EQ(arc_test::ListTree(t_ / "d"), (std::map<std::string, std::string>{{"good.txt", "good"}}));
}

// Adding A.txt to an archive holding A.txt and a.txt (made on a case-sensitive system) replaces
// A.txt alone; adding B.TXT replaces b.txt, the file Windows takes for it.
TEST_F(TevDll, AnAddedFileReplacesOneEntryExactNameFirst) {
  t_.Write("two.tev", tev_test::BuildArchive({"firstsecondbee"}, {tev_test::FileEntry("A.txt", "first", 0),
                                                                  tev_test::FileEntry("a.txt", "second", 5),
                                                                  tev_test::FileEntry("b.txt", "bee", 11)}));
  t_.Write("v/A.txt", "new");
  t_.Write("v/B.TXT", "BEE!");
  ASSERT_NE(Tevmain("a \"" + D("two.tev") + "\" \"" + D("v") + "\\\" *.*"), 0) << std::hex << last_();
  arc::tev::Archive ar;
  ASSERT_EQ(ar.Open(t_ / "two.tev"), arc::kOk);
  std::map<std::string, uint64_t> sizes;
  for (const arc::tev::EntryRecord& e : ar.table().entries) sizes[e.name] = e.size;
  EXPECT_EQ(sizes, (std::map<std::string, uint64_t>{{"A.txt", 3}, {"a.txt", 6}, {"B.TXT", 4}}));
}

TEST_F(TevDll, FailuresReturnZeroAndLeaveThingsAsTheyWere) {
  const std::string data = D("data") + "\\";
  EXPECT_EQ(Tevmain("a \"" + D("data/m.tev") + "\" \"" + data + "\" \"missing.txt\""), 0);
  EXPECT_FALSE(fs::exists(t_ / "data/m.tev"));
  EXPECT_EQ(Tevmain("a \"" + D("data/m.tev") + "\" \"" + data + "\" -x *.*"), 0);
  // Not an archive: refused by the check and by both commands, and never overwritten.
  EXPECT_FALSE(Check(t_ / "data/report.txt"));
  EXPECT_FALSE(Check(t_ / "data"));
  EXPECT_FALSE(Check(t_ / "nothing.tev"));
  EXPECT_EQ(Tevmain("x \"" + D("data/report.txt") + "\" \"" + D("x") + "\\\" *.*"), 0);
  const std::string before = tev_test::ReadAll(t_ / "data/report.txt");
  EXPECT_EQ(Tevmain("a \"" + D("data/report.txt") + "\" \"" + data + "\" \"zero.txt\""), 0);
  EXPECT_EQ(tev_test::ReadAll(t_ / "data/report.txt"), before);
}

// a refuses an archive whose kept blocks x would call damaged (0x8008), and leaves it as it was.
TEST_F(TevDll, AddingToADamagedArchiveIsRefused) {
  const std::string text = tev_test::TextBytes(1000, 7);
  std::string tiny_dict = tev_test::LzmaStored(text);
  tiny_dict[1] = 100;  // a 100-byte dictionary
  tiny_dict[2] = tiny_dict[3] = tiny_dict[4] = 0;
  const tev_test::StoredBlock blocks[] = {
      {arc::tev::kLzma, tiny_dict, 1000},
      {arc::tev::kLzma, tev_test::LzmaStored(text), 2000},  // declares 2,000 raw bytes, gives 1,000
  };
  for (const tev_test::StoredBlock& b : blocks) {
    const std::string bytes = tev_test::BuildStoredArchive({b}, {tev_test::FileEntry("kept.txt", text, 0)});
    t_.Write("damaged.tev", bytes);
    EXPECT_EQ(Tevmain("a \"" + D("damaged.tev") + "\" \"" + D("data") + "\\\" \"zero.txt\""), 0);
    EXPECT_EQ(last_(), arc::kErrDamaged);
    EXPECT_EQ(tev_test::ReadAll(t_ / "damaged.tev"), bytes);
  }
}

TEST_F(TevDll, ExistingFilesAreNeverOverwrittenWithoutAsking) {
  const std::string data = D("data") + "\\";
  ASSERT_NE(Tevmain("a \"" + D("r.tev") + "\" \"" + data + "\" \"report.txt\""), 0);
  t_.Write("dest/report.txt", "mine");
  const std::string extract = "x \"" + D("r.tev") + "\" \"" + D("dest") + "\\\" *.*";
  struct Case {
    int button;
    bool result;
    bool replaced;
  } cases[] = {
      {arc::dll::kIdOverwriteNo, true, false},       // skip: the job itself succeeded
      {arc::dll::kIdOverwriteCancel, false, false},  // cancel
      {arc::dll::kIdOverwriteYes, true, true},
  };
  for (const Case& c : cases) {
    bool shown = false;
    std::wstring text;
    int r;
    {
      arc_test::DialogClicker clicker([&] {
        HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
        shown = dlg != nullptr;
        if (!dlg) return;
        text = arc_test::ControlText(dlg, arc::dll::kIdOverwriteText);
        arc_test::ClickButton(dlg, c.button);
      });
      r = Tevmain(extract);
    }
    EXPECT_TRUE(shown);
    EXPECT_NE(text.find(L"report.txt"), std::wstring::npos);
    EXPECT_EQ(r != 0, c.result) << std::hex << last_();
    EXPECT_EQ(tev_test::ReadAll(t_ / "dest/report.txt") == "mine", !c.replaced);
  }
  EXPECT_EQ(Snapshot(t_ / "dest")["report.txt"], Snapshot(t_ / "data")["report.txt"]);
}

// The progress window's キャンセル is heard inside a block: LZMA takes several seconds over one block
// of this file, and the job ends well before that, with no archive left.
TEST_F(TevDll, CancelIsAnsweredInsideABlock) {
  t_.Write("big/big.txt", tev_test::TextBytes(40 << 20, 5));
  DWORD clicked = 0;
  arc_test::DialogClicker clicker([&] {
    HWND progress = arc_test::WaitForDialog(L"TEV.DLL - 圧縮");
    if (!progress) return;
    // Inside a block: the encoder has reported some of its bytes, not all.
    if (!arc_test::WaitUntil([&] { return arc_test::ProgressPos(progress, arc::dll::kIdProgressBar) > 0; })) return;
    clicked = GetTickCount();
    arc_test::ClickButton(progress, arc::dll::kIdProgressCancel);
  });
  const int r = Tevmain("a \"" + D("big.tev") + "\" \"" + D("big") + "\\\" *.*");
  const DWORD returned = GetTickCount();
  clicker.Join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(last_(), arc::kErrCancelled);
  ASSERT_NE(clicked, 0u);
  EXPECT_LT(returned - clicked, 1500u);
  for (const auto& e : fs::directory_iterator(t_.path())) {
    EXPECT_NE(U(e.path().filename()).rfind("big.tev", 0), 0u) << U(e.path()) << " left behind";
  }
}

// キャンセル while one block of 6,000 small files is extracted: heard between two files of the block,
// answered within half a second; the files left are whole, and the job says it was cancelled.
TEST_F(TevDll, CancelIsHeardBetweenTheFilesOfOneBlock) {
  constexpr int kFiles = 6000, kSources = 16;
  std::vector<std::string> data;
  std::vector<arc::SourceItem> items;
  for (int s = 0; s < kSources; ++s) data.push_back(tev_test::TextBytes(300 + 37 * s, 40 + s));
  for (int s = 0; s < kSources; ++s) t_.Write("one/s" + std::to_string(s) + ".txt", data[s]);
  for (int i = 0; i < kFiles; ++i) {
    const fs::path full = t_ / ("one/s" + std::to_string(i % kSources) + ".txt");
    items.push_back({full, "d" + std::to_string(i % 12) + "/f" + std::to_string(i) + ".txt", arc::Stat(full)});
  }
  arc::ScriptedJobHost w;
  ASSERT_EQ(arc::tev::WriteArchive(t_ / "many.tev", items, {}, w), arc::kOk);

  DWORD clicked = 0;
  arc_test::DialogClicker clicker([&] {
    HWND progress = arc_test::WaitForDialog(L"TEV.DLL - 解凍", 60000);
    if (!progress) return;
    // Between two files of the block: some files written, not all.
    if (!arc_test::WaitUntil([&] {
          return arc_test::ControlText(progress, arc::dll::kIdProgressFiles).rfind(L"0 / ", 0) != 0;
        }))
      return;
    clicked = GetTickCount();
    arc_test::ClickButton(progress, arc::dll::kIdProgressCancel);
  });
  const int r = Tevmain("x \"" + D("many.tev") + "\" \"" + D("out") + "\\\" *.*");
  const DWORD returned = GetTickCount();
  clicker.Join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(last_(), arc::kErrCancelled);
  ASSERT_NE(clicked, 0u);
  EXPECT_LT(returned - clicked, 500u);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(t_ / "out")) {
    if (e.is_directory()) continue;
    ++files;
    const std::string name = U(e.path().filename());
    ASSERT_EQ(name.rfind("f", 0), 0u) << name << " is not ours";
    const int i = std::stoi(name.substr(1));
    EXPECT_EQ(tev_test::ReadAll(e.path()), data[i % kSources]) << name << " is not whole";
  }
  EXPECT_LT(files, kFiles) << "the job ran to its end";
}

// Files that only look like temporary ones of ours are the user's: one beside the archive inside the
// folder being compressed is stored and kept, one beside a file extracted over an existing one (as an
// entry of that name extracted a moment earlier would be) stays as it was.
TEST_F(TevDll, FilesNamedLikeTemporaryOnesAreTheUsers) {
  const std::string dead = arc_test::Hex(arc_test::EndedPid());
  const fs::path beside = t_.Write("data/r.tev.tebroku-" + dead + "-0.tmp", "a user's file");
  ASSERT_NE(Tevmain("a \"" + D("data/r.tev") + "\" \"" + D("data") + "\\\" \"*.*\""), 0) << std::hex << last_();
  ASSERT_NE(Tevmain("a \"" + D("data/r.tev") + "\" \"" + D("data") + "\\\" \"zero.txt\""), 0) << std::hex << last_();
  EXPECT_EQ(tev_test::ReadAll(beside), "a user's file");

  t_.Write("dest/report.txt", "mine");
  const fs::path entry = t_.Write("dest/report.txt.tebroku-" + dead + "-1.tmp", "extracted a moment ago");
  const fs::path ff = t_.Write("dest/report.txt.tebroku-ff-0.tmp", "a user's file");
  arc_test::DialogClicker clicker([] {
    HWND dlg = arc_test::WaitForDialog(arc::dll::kOverwriteTitle);
    if (dlg) arc_test::ClickButton(dlg, arc::dll::kIdOverwriteYes);
  });
  EXPECT_NE(Tevmain("x \"" + D("data/r.tev") + "\" \"" + D("dest") + "\\\" report.txt"), 0) << std::hex << last_();
  clicker.Join();
  EXPECT_EQ(tev_test::ReadAll(entry), "extracted a moment ago");
  EXPECT_EQ(tev_test::ReadAll(ff), "a user's file");
  EXPECT_EQ(tev_test::ReadAll(t_ / "dest/report.txt"), tev_test::ReadAll(t_ / "data/report.txt"));
  // The user's file went into the archive too.
  EXPECT_NE(Tevmain("x \"" + D("data/r.tev") + "\" \"" + D("dest") + "\\\" \"r.tev.tebroku-" + dead + "-0.tmp\""), 0)
      << std::hex << last_();
  EXPECT_EQ(tev_test::ReadAll(t_ / ("dest/r.tev.tebroku-" + dead + "-0.tmp")), "a user's file");
}

}  // namespace

namespace {

// The process's handles and committed memory, sampled while a job runs on the calling thread.
class Sampler {
 public:
  Sampler() {
    using Fn = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
    memory_ = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32GetProcessMemoryInfo")));
    handles_before = Handles();
    memory_before = Committed();
    thread_ = std::thread([this] {
      while (!stop_) {
        most_handles = std::max(most_handles.load(), Handles());
        most_memory = std::max(most_memory.load(), Committed());
        Sleep(5);
      }
    });
  }
  ~Sampler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  static DWORD Handles() {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
  }
  uint64_t Committed() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    return memory_ && memory_(GetCurrentProcess(), &c, sizeof c) ? c.PagefileUsage : 0;
  }
  DWORD handles_before = 0;
  uint64_t memory_before = 0;
  std::atomic<DWORD> most_handles{0};
  std::atomic<uint64_t> most_memory{0};

 private:
  BOOL(WINAPI* memory_)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD) = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// A copy bomb of a few kilobytes (20,000 entries sharing one range over two blocks) through the
// real entry: every file is extracted, with a few handles and little memory more than at rest (the
// DLL once opened all 20,000 outputs with a 256 KiB buffer each and failed after over a minute).
TEST_F(TevDll, CopyBombIsExtractedWithBoundedHandlesAndMemory) {
  std::string range;
  std::ofstream(t_ / "bomb.tev", std::ios::binary) << tev_test::CopyBomb(20000, &range);
  Sampler s;
  const DWORD start = GetTickCount();
  const int ok = Tevmain("x \"" + D("bomb.tev") + "\" \"" + D("bomb") + "\\\" *.*");
  const DWORD took = GetTickCount() - start;
  s.Stop();
  EXPECT_NE(ok, 0) << std::hex << last_();
  std::printf("20,000 copies: %lu ms, %lu handles before, at most %lu more, %llu MB more committed\n",
              static_cast<unsigned long>(took), static_cast<unsigned long>(s.handles_before),
              static_cast<unsigned long>(s.most_handles - s.handles_before),
              static_cast<unsigned long long>((s.most_memory - std::min(s.most_memory.load(), s.memory_before)) >> 20));
  // (Wine counts no handles: there the engine's own test, natively, counts them.)
  if (s.handles_before > 0) {
    EXPECT_LT(s.most_handles - s.handles_before, 300u);
  }
  EXPECT_LT(s.most_memory - std::min(s.most_memory.load(), s.memory_before), 256ull << 20);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(t_ / "bomb")) files += e.file_size() == range.size();
  EXPECT_EQ(files, 20000u);
  EXPECT_EQ(tev_test::ReadAll(t_ / "bomb/c12345.txt"), range);
}

// A legal table of 4,000,000 empty files (some 10 MB): a 32-bit caller without the large-address
// mark (this test program) gets 0x800F at once, before the entries are read; a 64-bit one tests the
// archive. Either way the memory stays within the DLL's budget.
TEST_F(TevDll, HugeTableIsRefusedOrReadWithinTheBudget) {
  ASSERT_TRUE(tev_test::WriteEmptyFilesArchive(t_ / "huge.tev", 4000000, tev_test::HexName));
  Sampler s;
  const DWORD start = GetTickCount();
  const int ok = Tevmain("t \"" + D("huge.tev") + "\"");
  const DWORD took = GetTickCount() - start;
  s.Stop();
  const uint64_t more = s.most_memory - std::min(s.most_memory.load(), s.memory_before);
  std::printf("4,000,000 entries: result %x after %lu ms, %llu MB more committed (budget %llu MB)\n", last_(),
              static_cast<unsigned long>(took), static_cast<unsigned long long>(more >> 20),
              static_cast<unsigned long long>(arc::MemoryBudget() >> 20));
#ifdef _WIN64
  EXPECT_NE(ok, 0) << std::hex << last_();
#else
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(last_(), arc::kErrLimit);
#endif
  EXPECT_LE(more, arc::MemoryBudget());
}
