// A small program for the interop script: extracts one archive into a folder.
//   zip_read_cli <archive> <output folder> [password]
// Natively it runs the engine; the Windows build loads 7-ZIP32.DLL from the program folder and calls
// SevenZip with the tool's command string  x "<archive>" "-o<output>\\" *.*  , typing the password
// into the DLL's password dialog when it appears (and cancelling it when no password was given).
// Exit status: the result code (0 = success).
#include <cstdio>
#include <string>

#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"

#ifdef _WIN32
#include "tests/common/sevenzip_dll_cli.h"

int main() { return arc_test::RunSevenZipDllCli("zip_read_cli"); }

#else
#include "archivers/common/job.h"
#include "archivers/zip/zip_extract.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zip_read_cli <archive> <output> [password]\n");
    return 2;
  }
  arc::ScriptedJobHost host;
  if (argc > 3) host.passwords.push_back(std::string(argv[3]));
  int rc = zip::ExtractAll(arc::PathFromUtf8(argv[1]), arc::PathFromUtf8(argv[2]), host);
  if (rc) std::fprintf(stderr, "ExtractAll: 0x%X %s\n", static_cast<unsigned>(rc), arc::ErrorName(rc));
  return rc;
}
#endif
