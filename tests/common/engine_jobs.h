// Each engine's whole job as a DLL would run it with the tool's commands, for the tests that go over
// every engine alike: compress a folder into an archive, extract an archive into a folder, check and
// list one (each engine's public header: zip.h, lzh.h, tev.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/listing.h"
#include "archivers/lzh/lzh.h"
#include "archivers/tev/tev.h"
#include "archivers/zip/zip.h"

namespace arc_test {

inline std::string Q(const std::filesystem::path& p) { return "\"" + arc::PathToUtf8(p) + "\""; }
// A folder as the commands take it: with its trailing separator.
inline std::string Dir(const std::filesystem::path& p) {
  return "\"" + arc::PathToUtf8(p) + std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)) + "\"";
}

struct EngineJobs {
  const char* name;
  std::function<int(const std::filesystem::path& archive, const std::filesystem::path& src, arc::JobHost&)> write;
  std::function<int(const std::filesystem::path& archive, const std::filesystem::path& out, arc::JobHost&)> extract;
  bool (*check)(const std::filesystem::path& archive);
  int (*list)(const std::filesystem::path& archive, std::vector<arc::ListedEntry>* entries);
};

inline const EngineJobs kEngineJobs[] = {
    {"zip",
     [](const auto& a, const auto& s, arc::JobHost& h) {
       return zip::RunCommand("-r " + Q(a) + " " + Dir(s) + " *", h);
     },
     [](const auto& a, const auto& o, arc::JobHost& h) { return zip::ExtractAll(a, o, h); },
     zip::CheckArchive, zip::ListArchive},
    {"lzh",
     [](const auto& a, const auto& s, arc::JobHost& h) { return lzh::RunCommand("a -d1 -y1 " + Q(a) + " " + Dir(s) + " *.*", h); },
     [](const auto& a, const auto& o, arc::JobHost& h) { return lzh::RunCommand("e -x1 -d1 -u3 -jyc " + Q(a) + " " + Dir(o) + " *.*", h); },
     lzh::CheckArchive, lzh::ListArchive},
    {"tev",
     [](const auto& a, const auto& s, arc::JobHost& h) { return tev::RunCommand("a " + Q(a) + " " + Dir(s) + " *.*", h); },
     [](const auto& a, const auto& o, arc::JobHost& h) { return tev::RunCommand("x " + Q(a) + " " + Dir(o) + " *.*", h); },
     tev::CheckArchive, tev::ListArchive},
};

}  // namespace arc_test
