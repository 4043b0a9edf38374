// The kinds of archive 7-ZIP32.DLL reads, told by their content, and the reader of each: the one
// table SevenZipCheckArchive, SevenZipGetArchiveType and SevenZip x go through.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archivers/common/job.h"

namespace sevenzip {

// SevenZipGetArchiveType's numbers (archivers/zip/README.md lists them; never renumber).
enum ArchiveType : int {
  kTypeNone = 0,       // not an archive this DLL reads
  kTypeZip = 1,
  kType7z = 2,
  kTypeTar = 3,
  kTypeGzip = 4,       // one gzip-compressed file
  kTypeBzip2 = 5,      // one bzip2-compressed file
  kTypeXz = 6,         // one xz-compressed file
  kTypeSplitZip = 7,   // a segment of a split ZIP (name.z01 ... name.zip)
  kTypeTarGzip = 8,    // .tar.gz, .tgz
  kTypeTarBzip2 = 9,   // .tar.bz2, .tbz
  kTypeTarXz = 10,     // .tar.xz, .txz
};

// By content: signatures at the start, a tar header's checksum, the ZIP directory. Bounded reads.
int TypeOf(const std::filesystem::path& path);
// The same for SevenZip x, without the look at the ZIP directory: what is no other kind goes to the
// ZIP reader, which reads that directory once and names what is wrong with it.
int TypeToExtract(const std::filesystem::path& path);

// Extracts an archive of that type (kTypeNone: as a ZIP, for the ZIP reader's error codes).
// `notes` gets lines for the caller's output buffer; keep_names is -kn (ZIP names as stored).
int Extract(int type, const std::filesystem::path& archive, const std::filesystem::path& output,
            arc::JobHost& host, std::vector<std::string>* notes, bool keep_names = false);

}  // namespace sevenzip
