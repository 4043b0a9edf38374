// Where the archiver tests find their inputs and programs, and listings of extracted trees.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>

#include "archivers/common/codepage.h"
#include "tests/common/temp_dir.h"

namespace arc_test {

// The repository ($TEBROKU_SOURCE_DIR, set by CTest; else the current folder).
inline std::filesystem::path SourceDir() {
  const char* s = std::getenv("TEBROKU_SOURCE_DIR");
  return s ? arc::PathFromUtf8(s) : std::filesystem::path(".");
}
// The shared archives from other projects: $TEBROKU_FIXTURES, else beside the repository, else
// beside the folder of the worktrees (a worktree checked out one level deeper).
inline std::filesystem::path FixturesDir() {
  const char* s = std::getenv("TEBROKU_FIXTURES");
  if (s && *s) return arc::PathFromUtf8(s);
  const std::filesystem::path beside = SourceDir() / ".." / "shared" / "fixtures";
  std::error_code ec;
  if (std::filesystem::is_directory(beside, ec)) return beside;
  return SourceDir() / ".." / ".." / "shared" / "fixtures";
}

// The program folder with the built DLLs: $TEBROKU_BIN_DIR, set by CTest for the tests that load
// them (a Linux path handed through to Wine becomes a Z: path).
inline std::filesystem::path BinDir() {
  const char* s = std::getenv("TEBROKU_BIN_DIR");
  std::string p = s ? s : "";
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  return arc::PathFromUtf8(p);
}

// `levels` nested folder names, "/"-separated, 27 characters a level (counted as Windows counts).
inline std::string DeepFolders(int levels) {
  std::string rel;
  for (int i = 0; i < levels; ++i) rel += (i ? "/" : "") + std::string("深い階層のフォルダ-") + std::to_string(i) + "-abcdefghijklmn";
  return rel;
}

// A tree below `root_rel` whose deepest files lie over 300 characters below it (past MAX_PATH on
// their own): text and binary files and an empty folder down there, a file half-way. Returns the
// deepest file.
inline std::filesystem::path WriteDeepTree(const TempDir& t, const std::string& root_rel) {
  const std::string deep = root_rel + "/" + DeepFolders(11);
  std::mt19937 rng(300);
  std::string noise(100000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string text;
  while (text.size() < 20000) text += "深いところのファイル、" + std::to_string(text.size()) + "\r\n";
  t.Write(root_rel + "/" + DeepFolders(5) + "/中間.txt", "half-way");
  t.Write(deep + "/data.bin", noise);
  t.Mkdir(deep + "/空");
  return t.Write(deep + "/最も深いファイル.txt", text);
}

// Every file and folder below root: "a/b.txt" -> content, "a/" -> "" for folders.
inline std::map<std::string, std::string> ListTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = arc::PathToUtf8(it->path().lexically_relative(root));
    for (char& c : rel)
      if (c == '\\') c = '/';
    if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = TempDir::Read(it->path());
  }
  return out;
}

// Compares two listings and names what differs (gtest's own diff of big texts is far too slow).
inline std::string TreeDiff(const std::map<std::string, std::string>& got,
                            const std::map<std::string, std::string>& want) {
  std::string d;
  for (auto& [k, v] : want) {
    auto it = got.find(k);
    if (it == got.end())
      d += "missing " + k + "\n";
    else if (it->second != v)
      d += "different " + k + " (" + std::to_string(it->second.size()) + " bytes, want " + std::to_string(v.size()) + ")\n";
  }
  for (auto& [k, v] : got)
    if (!want.count(k)) d += "extra " + k + "\n";
  return d;
}

}  // namespace arc_test
