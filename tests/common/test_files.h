// Where the archiver tests find their inputs and programs, and listings of extracted trees.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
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
// The shared archives from other projects, beside the repository.
inline std::filesystem::path FixturesDir() { return SourceDir() / ".." / "shared" / "fixtures"; }

// The program folder with the built DLLs: $TEBROKU_BIN_DIR, set by CTest for the tests that load
// them (a Linux path handed through to Wine becomes a Z: path).
inline std::filesystem::path BinDir() {
  const char* s = std::getenv("TEBROKU_BIN_DIR");
  std::string p = s ? s : "";
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  return arc::PathFromUtf8(p);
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
