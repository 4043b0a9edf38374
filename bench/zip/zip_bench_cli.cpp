// The ZIP engine from the command line, for the benchmark:
//   tebroku_zip_bench zip [--threads N] '<command string as ZIP32J.DLL takes it>'
//   tebroku_zip_bench x [--threads N] ARCHIVE OUTPUT_FOLDER
// Prints nothing on success; exits with the engine's error code (in hexadecimal on stderr).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/common/codepage.h"
#include "archivers/zip/zip.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s zip [--threads N] COMMAND | x [--threads N] ARCHIVE FOLDER\n", argv[0]);
    return 2;
  }
  std::string verb = argv[1];
  unsigned threads = 0;
  int i = 2;
  if (i + 1 < argc && std::strcmp(argv[i], "--threads") == 0) {
    threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    i += 2;
  }
  if (i >= argc) return 2;
  arc::ScriptedJobHost host;
  int rc;
  if (verb == "zip") {
    zip::ZipJob job;
    rc = zip::ParseZipCommand(argv[i], &job);
    if (rc == arc::kOk) {
      job.threads = threads;
      rc = zip::RunZipJob(job, host);
    }
  } else if (verb == "x" && i + 1 < argc) {
    zip::ExtractOptions options;
    options.threads = threads;
    rc = zip::ExtractAll(arc::PathFromUtf8(argv[i]), arc::PathFromUtf8(argv[i + 1]), host, options);
  } else {
    std::fprintf(stderr, "unknown verb %s\n", verb.c_str());
    return 2;
  }
  if (rc != arc::kOk) std::fprintf(stderr, "error 0x%X %s\n", rc, arc::ErrorName(rc));
  return rc == arc::kOk ? 0 : 1;
}
