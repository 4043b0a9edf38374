// Reading the sources of a compress job in pieces on several threads: a file of one piece costs one
// open, one read and one close (ReadRange); a file of several pieces is opened once, by whichever
// piece is read first, read at each piece's offset from any thread, and closed when its last piece
// has been read. Under Wine every open and close is a round trip to the server, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "archivers/common/sync.h"

namespace arc {

class PieceReader {
 public:
  // `files` is the number of files (numbered 0 .. files-1 by the caller).
  explicit PieceReader(size_t files);
  ~PieceReader();  // closes the files whose last piece was never read (an error, a cancel)
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // Reads exactly n bytes at `offset` of file `file` at `path`, which is read in `reads` calls in all
  // (each piece once; the count decides when the file is closed). False when the bytes are not all
  // there.
  bool Read(size_t file, const std::filesystem::path& path, size_t reads, uint64_t offset, void* buf, size_t n);

 private:
  struct Open;
  Mutex mu_;
  CondVar opened_;  // one for all files: a piece waits for another's open rarely
  std::vector<std::unique_ptr<Open>> open_;  // by file; null until its first piece of several
};

}  // namespace arc
