// Command-line front end of the TEV engine for the benchmark (and for trying archives by hand).
//   tebroku_tev_bench [--threads N] a <archive> <folder>      everything in the folder (a "..." "folder/" *.*)
//   tebroku_tev_bench [--threads N] x <archive> <destination>
//   tebroku_tev_bench [--threads N] t <archive>
// --block-kib N, --level N (LZMA level), --dict-kib N, --fb N, --mc N, --lc/--lp/--pb N (for every block: off goes
// lc 4, pb 0 for the blocks without the x86 filter), --hc 1 (hash chain match finder),
// --deflate N (version 1.0 archive, deflate level N), --x86 0 (no x86 filter), --version 2 (a 2.0 archive)
// try other settings.
// Prints the result code and exits with 0 only on success.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archivers/common/cmdline.h"
#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/tev/tev.h"

int main(int argc, char** argv) {
  tev::CommandOptions options;
  int i = 1;
  while (i + 1 < argc && std::string(argv[i]).rfind("--", 0) == 0) {
    std::string opt = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (opt == "--threads") {
      options.threads = static_cast<unsigned>(v);
    } else if (opt == "--block-kib") {
      options.block_size = static_cast<uint32_t>(v) * 1024;
    } else if (opt == "--level") {
      options.codec.lzma.level = v;
    } else if (opt == "--dict-kib") {
      options.codec.lzma.dict_size = static_cast<uint32_t>(v) * 1024;
    } else if (opt == "--mc") {
      options.codec.lzma.match_cycles = static_cast<uint32_t>(v);
    } else if (opt == "--fb") {
      options.codec.lzma.fast_bytes = v;
    } else if (opt == "--lc") {
      options.codec.lzma.lc = v;
      options.codec.plain_lc4_pb0 = false;
    } else if (opt == "--lp") {
      options.codec.lzma.lp = v;
    } else if (opt == "--pb") {
      options.codec.lzma.pb = v;
      options.codec.plain_lc4_pb0 = false;
    } else if (opt == "--hc") {
      options.codec.lzma.binary_tree = v == 0;
    } else if (opt == "--x86") {
      options.x86_filter = v != 0;
    } else if (opt == "--version") {
      options.version = static_cast<uint16_t>(v);
    } else if (opt == "--deflate") {
      options.codec.method = arc::tev::kDeflate;
      options.codec.deflate_level = v;
    } else {
      break;
    }
    i += 2;
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: %s [--threads N] a|x|t archive [folder]\n", argv[0]);
    return 2;
  }
  const std::string verb = argv[i];
  std::string command = verb + " " + arc::QuoteArg(argv[i + 1]);
  if (verb == "a" && argc - i >= 3) {
    std::string folder = argv[i + 2];
    if (folder.back() != '/') folder += '/';
    command += " " + arc::QuoteArg(folder) + " *.*";
  } else if (verb == "x" && argc - i >= 3) {
    command += " " + arc::QuoteArg(argv[i + 2]) + " *.*";
  }
  arc::ScriptedJobHost host;
  host.overwrite_answers = {arc::OverwriteAnswer::kYesToAll};
  int rc = tev::RunCommand(command, host, options);
  if (rc != arc::kOk) std::fprintf(stderr, "result 0x%X %s\n", static_cast<unsigned>(rc), arc::ErrorName(rc));
  return rc == arc::kOk ? 0 : 1;
}
