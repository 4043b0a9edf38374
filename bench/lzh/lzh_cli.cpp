// A native command-line front end of the LZH engine for the benchmark (and for looking into
// archives): `lzh_cli [-t N] <command as UNLHA32.DLL takes it>` or `lzh_cli l <archive>`.
#include <cstdio>
#include <cstring>
#include <string>

#include "archivers/common/errors.h"
#include "archivers/common/file_io.h"
#include "archivers/common/job.h"
#include "archivers/lzh/lzh.h"
#include "archivers/lzh/lzh_header.h"

int main(int argc, char** argv) {
  unsigned threads = 0;
  int i = 1;
  // The option counts only as the first argument and with a value after it; a lone or later -t
  // stays in the command text. A value that is not a number reads as 0.
  if (i + 1 < argc && std::strcmp(argv[i], "-t") == 0) {
    threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    i += 2;
  }
  if (i + 1 < argc && std::strcmp(argv[i], "l") == 0) {
    arc::File f;
    if (!f.OpenRead(argv[i + 1])) return 1;
    arc::FileSource src(f);
    lzh::Archive a;
    int rc = lzh::ScanArchive(src, &a);
    // The entries are printed before rc is looked at, so whatever the scan put in the list shows
    // even when it failed; the last line then gives the code.
    for (const auto& e : a.entries)
      std::printf("%s L%d %c %10llu %10llu %04x %s%s%s\n", e.method_id.c_str(), e.level, e.os ? e.os : '0',
                  static_cast<unsigned long long>(e.packed), static_cast<unsigned long long>(e.original), e.crc,
                  e.name.c_str(), e.is_dir ? "/" : "", e.is_symlink ? (" -> " + e.link_target).c_str() : "");
    std::printf("start %llu, result 0x%X %s\n", static_cast<unsigned long long>(a.start), rc, arc::ErrorName(rc));
    return rc ? 1 : 0;
  }
  std::string cmd;
  for (; i < argc; i++) {
    if (!cmd.empty()) cmd += ' ';
    std::string a = argv[i];
    // The shell has already removed the quotes, so an argument with a space gets them back: my
    // file.txt becomes "my file.txt", while one starting with - stays bare. An empty argument has
    // no space, so front() is not reached for it.
    bool q = a.find(' ') != std::string::npos && a.front() != '-';
    cmd += q ? "\"" + a + "\"" : a;
  }
  arc::ScriptedJobHost host;
  host.overwrite_answers.assign(1 << 16, arc::OverwriteAnswer::kYes);
  int rc = lzh::RunCommand(cmd, host, {threads});
  if (rc) std::fprintf(stderr, "lzh_cli: 0x%X %s\n", rc, arc::ErrorName(rc));
  // The exit status is only 0 or 1, since many systems keep just its low eight bits; the full code
  // goes to stderr.
  return rc ? 1 : 0;
}
