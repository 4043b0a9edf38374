// Fuzz target: the TEV reader and extractor on arbitrary bytes. Opening, testing every CRC and
// extracting into a scratch folder must end in a result code, never a crash, a hang or a huge
// allocation.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include "archivers/common/job.h"
#include "archivers/tev/tev_archive.h"
#include "archivers/tev/tev_extract.h"
#include "archivers/tev/tev_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = fs::temp_directory_path() / ("tev-fuzz-" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path file = dir / "in.tev", out = dir / "out";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 3 && data[0] == 'T') {
    // "T", u16 n, n bytes of block data, then a decoded table: wrapped into an archive whose header,
    // table and trailer checksums are right, so that the input reaches the table and the blocks.
    size_t n = std::min<size_t>(size - 3, data[1] | (data[2] << 8));
    std::string blob = bytes.substr(3, n), table = bytes.substr(3 + n);
    arc::tev::Trailer tr;
    tr.table_method = arc::tev::kStored;
    tr.table_offset = arc::tev::kHeaderSize + blob.size();
    tr.table_raw_size = tr.table_stored_size = static_cast<uint32_t>(table.size());
    tr.table_crc = arc::tev::Crc32(table.data(), table.size());
    tr.archive_size = tr.table_offset + table.size() + arc::tev::kTrailerSize;
    bytes = arc::tev::EncodeHeader(arc::tev::Header{}) + blob + table + arc::tev::EncodeTrailer(tr);
  }
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The table decoder on its own, with the input as a decoded table.
  arc::tev::Table t;
  arc::tev::DecodeTable(data, size, 1u << 20, &t);
  arc::tev::DecodeTable(data, size, 1u << 20, &t, 2);  // the records of archives before 3.0

  arc::tev::Archive a;
  if (a.Open(file) == 0) {
    arc::ScriptedJobHost host;
    arc::tev::ExtractOptions test;
    test.threads = 2;
    test.test_only = true;
    arc::tev::ExtractArchive(file, out, test, host);
    arc::ScriptedJobHost host2;
    host2.overwrite_answers = {arc::OverwriteAnswer::kYesToAll};
    arc::tev::ExtractOptions real;
    real.threads = 2;
    arc::tev::ExtractArchive(file, out, real, host2);
    fs::remove_all(out, ec);
  }
  return 0;
}
