// Helpers of the ZIP writer's tests: running the peer tools (Info-ZIP unzip, 7-Zip) on an archive we
// wrote and comparing what they extract with the tree that was compressed. Under Wine the peers are
// Linux programs started through /bin/sh; Wine cannot wait for them, so the script leaves its exit
// code in a file that the test polls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"
#include "archivers/zip/zip_reader.h"
#include "archivers/zip/zip_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/zip/zip_read_util.h"

namespace zw_test {

// The Linux path of a file or folder (UTF-8).
inline std::string UnixPath(const std::filesystem::path& p) {
  std::filesystem::path abs = std::filesystem::absolute(p);
#ifdef _WIN32
  using Fn = char*(CDECL*)(LPCWSTR);
  static Fn fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return {};
  char* s = fn(abs.c_str());
  if (!s) return {};
  std::string out = s;
  HeapFree(GetProcessHeap(), 0, s);
  return out;
#else
  return abs.string();
#endif
}

inline std::string ShQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs a shell script (UTF-8) in a scratch folder and returns its exit code (-1: could not run it).
inline int RunShell(const std::string& script, const arc_test::TempDir& scratch) {
  std::filesystem::path file = scratch / "run.sh";
  std::filesystem::path done = scratch / "run.rc";
  std::filesystem::remove(done);
  {
    std::ofstream out(file, std::ios::binary);
    out << "export LC_ALL=C.UTF-8\n(\n" << script << "\n) >" << ShQuote(UnixPath(scratch / "run.log"))
        << " 2>&1\necho $? >" << ShQuote(UnixPath(scratch / "run.tmp")) << "\nmv "
        << ShQuote(UnixPath(scratch / "run.tmp")) << " " << ShQuote(UnixPath(done)) << "\n";
  }
#ifdef _WIN32
  std::wstring cmd = L"/bin/sh " + arc::PathFromUtf8(UnixPath(file)).native();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"/bin/sh", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!std::filesystem::exists(done)) {
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
#else
  int st = std::system(("/bin/sh " + ShQuote(file.string())).c_str());
  if (st == -1 || !WIFEXITED(st)) return -1;
#endif
  return std::atoi(arc_test::TempDir::Read(done).c_str());
}

inline std::string ShellLog(const arc_test::TempDir& scratch) { return arc_test::TempDir::Read(scratch / "run.log"); }

// unzip -t and 7z t accept the archive (with the password when one is given), and what unzip and
// 7-Zip extract is exactly `expected` (see zip_test::ListTree: "dir/" for folders).
inline void ExpectPeersAccept(const std::filesystem::path& archive, const std::map<std::string, std::string>& expected,
                              const std::string& password = "") {
  arc_test::TempDir scratch;
  const std::string a = ShQuote(UnixPath(archive));
  const std::string u = UnixPath(scratch.path());
  const std::string up = password.empty() ? "" : "-P " + ShQuote(password) + " ";
  const std::string sp = password.empty() ? "" : "-p" + ShQuote(password) + " ";
  std::filesystem::create_directories(scratch / "unzip");
  std::filesystem::create_directories(scratch / "7z");
  std::string script = "set -e\nunzip -qq -t " + up + a + "\n7z t -bso0 -bsp0 " + sp + a + "\nunzip -qq " + up + a +
                       " -d " + ShQuote(u + "/unzip") + "\n7z x -y -bso0 -bsp0 " + sp + ShQuote("-o" + u + "/7z") +
                       " " + a;
  int rc = RunShell(script, scratch);
  ASSERT_EQ(rc, 0) << ShellLog(scratch);
  EXPECT_EQ(zip_test::ListTree(scratch / "unzip"), expected) << "unzip's tree";
  EXPECT_EQ(zip_test::ListTree(scratch / "7z"), expected) << "7-Zip's tree";
}

// Every file and folder below `base`, as the writer takes them.
inline std::vector<arc::SourceItem> Collect(const std::filesystem::path& base) {
  std::vector<arc::SourceItem> items;
  EXPECT_TRUE(arc::CollectSources(base, "*.*", arc::WalkOptions{}, &items));
  return items;
}

// Writes `items` into `one` with 1 thread and into `many` with `threads`: the bytes must be the same.
inline void WriteAtTwoThreadCounts(const std::filesystem::path& one, const std::filesystem::path& many,
                                   const std::vector<arc::SourceItem>& items, zip::WriteOptions o, unsigned threads) {
  arc::ScriptedJobHost host;
  o.threads = 1;
  ASSERT_EQ(zip::WriteArchive(one, items, o, host), arc::kOk);
  o.threads = threads;
  ASSERT_EQ(zip::WriteArchive(many, items, o, host), arc::kOk);
  EXPECT_EQ(arc_test::TempDir::Read(one), arc_test::TempDir::Read(many));
}

inline zip::Archive ReadDir(const std::filesystem::path& p) {
  arc::FileSource src(p);
  zip::Archive a;
  EXPECT_EQ(zip::ReadCentralDirectory(src, &a), arc::kOk);
  return a;
}

inline const zip::Entry* Find(const zip::Archive& a, const std::string& name) {
  for (const auto& e : a.entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Python's zipfile reads every entry of the archive and finds its CRC right.
inline void ExpectPythonReads(const std::filesystem::path& archive) {
  arc_test::TempDir scratch;
  int rc = RunShell("python3 -c 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                    "bad = z.testzip()\nsys.exit(\"bad entry: %s\" % bad if bad else 0)' " +
                        ShQuote(UnixPath(archive)),
                    scratch);
  EXPECT_EQ(rc, 0) << ShellLog(scratch);
}

// Data of the layouts that matter to the choice between deflate and stored: incompressible bytes,
// and text that compresses about as well as prose does (words drawn from a small vocabulary, so
// deflate finds matches but not endless repeats).
inline std::string Incompressible(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

inline std::string Prose(size_t n, uint32_t seed) {
  static const char* const words[] = {"the",  "archive", "file",   "folder", "圧縮",   "解凍", "entry", "data",
                                      "name", "size",    "time",   "of",     "and",    "to",   "in",    "a",
                                      "日本語", "window",  "piece",  "stream", "block",  "is",   "with",  "that",
                                      "read", "write",   "header", "table",  "report", "memo", "報告書", "for"};
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % 32];
    s += rng() % 11 == 0 ? ".\n" : " ";
    if (rng() % 17 == 0) s += std::to_string(rng() % 10000);
  }
  s.resize(n);
  return s;
}

// The most an entry of `data` may take: 0.5 % over one raw deflate stream of it at the same level, plus a little for
// tiny inputs.
inline uint64_t SizeLimit(const std::string& data, int level) {
  const size_t raw = zip_test::Deflate(data, level).size();
  return raw + raw / 200 + 64;
}

}  // namespace zw_test
