// Extracting a tar archive, a compressed tar (gzip, bzip2, xz) or a single compressed file into an
// output folder, in one pass over the archive: names made safe, the overwrite question asked as each
// file comes, links and devices skipped and reported, a file whose data fails its check removed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archivers/common/byte_source.h"
#include "archivers/common/job.h"
#include "decoders.h"

namespace tar {

// What a file is by its content.
struct Identity {
  Compression compression = Compression::kNone;
  bool tar = false;  // a tar archive, or a compressed stream whose decoded start is a tar header
};

// Reads at most the first 1 MiB of the file. False when it is neither a tar nor a compressed stream.
bool Identify(const std::filesystem::path& path, Identity* out);

struct ExtractOptions {
  std::vector<std::string>* notes = nullptr;  // lines for the caller's output: what was skipped and why
};

// Extracts `archive` into `output` (made with its parents when missing). A compressed stream whose
// content is a tar gives the tar's files; any other gives one file named after the archive without
// its compression extension (x.txt.gz -> x.txt, x.tgz -> x.tar), or by the name stored in a gzip
// header when the archive's name has no such extension and that name is safe; its time is the
// archive file's.
// Returns arc::kOk, or:
//  - kErrNotFound, kErrRead, kErrNotArchive, kErrUnsupported (a compression this build does not read):
//    nothing written;
//  - an entry fails (kErrUnsafeName, kErrUnsupported, kErrWrite): that entry leaves nothing, the others
//    are extracted, the first such code is returned;
//  - the stream fails (kErrDamaged: a bad header, cut short, bad compressed data; kErrCrc: a check of
//    the compressed stream): the file in work is removed, and so are the files made from output the
//    failed check covered; extraction stops there;
//  - a file does not fit the free space left: kErrWrite before it is written, extraction stops;
//  - a cancel: kErrCancelled at once, the file in work removed, the folders made and left empty too;
//  - links, devices and pipes were skipped, or existing files kept: kErrSkipped.
int ExtractAll(const std::filesystem::path& archive, const std::filesystem::path& output, arc::JobHost& host,
               const ExtractOptions& options = {});

// The tar reading part, over any source (tests, the fuzzer). `checked` may be null; else it is the
// decoder whose Verified() count applies to `source`'s bytes.
int ExtractTar(arc::ByteSource& source, const std::filesystem::path& output, arc::JobHost& host,
               const ExtractOptions& options = {});

}  // namespace tar
