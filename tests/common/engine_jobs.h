// Each engine's whole job as a DLL would run it with the tool's commands, for the tests that go over
// every engine alike: compress a folder into an archive, extract an archive into a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh_command.h"
#include "archivers/tev/tev_command.h"
#include "archivers/zip/zip_command.h"
#include "archivers/zip/zip_extract.h"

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
};

inline const EngineJobs kEngineJobs[] = {
    {"zip",
     [](const auto& a, const auto& s, arc::JobHost& h) {
       zip::ZipJob job;
       int rc = zip::ParseZipCommand("-r " + Q(a) + " " + Dir(s) + " *", &job);
       return rc != arc::kOk ? rc : zip::RunZipJob(job, h);
     },
     [](const auto& a, const auto& o, arc::JobHost& h) { return zip::ExtractAll(a, o, h); }},
    {"lzh",
     [](const auto& a, const auto& s, arc::JobHost& h) { return lzh::RunCommand("a -d1 -y1 " + Q(a) + " " + Dir(s) + " *.*", h); },
     [](const auto& a, const auto& o, arc::JobHost& h) { return lzh::RunCommand("e -x1 -d1 -u3 -jyc " + Q(a) + " " + Dir(o) + " *.*", h); }},
    {"tev",
     [](const auto& a, const auto& s, arc::JobHost& h) { return arc::tev::RunCommand("a " + Q(a) + " " + Dir(s) + " *.*", h); },
     [](const auto& a, const auto& o, arc::JobHost& h) { return arc::tev::RunCommand("x " + Q(a) + " " + Dir(o) + " *.*", h); }},
};

}  // namespace arc_test
