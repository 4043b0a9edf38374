// Writing ZIP archives: a new archive from a list of sources, or an update of an existing one that
// adds new files and files newer than their entry and keeps every other entry as it stands.
//
// Entries are deflated (or stored, see below) in parallel, and a large file in independent pieces
// of a fixed size (deflate_blocks.h), so the archive is byte-for-byte the same whatever the thread
// count. Memory is bounded by the number of pieces in flight, not by the size of a file.
//
// What an entry gets:
//  - its name relative to the base folder with "/" separators, a folder's with a trailing "/";
//    UTF-8 with the language-encoding flag when it is not plain ASCII;
//  - deflate at the level asked, each piece that deflate does not make smaller held as stored
//    blocks inside the stream; stored when the level is 0, when the file is empty, or when its whole
//    deflate stream is not smaller than the file (a file of several pieces is then written again,
//    stored, once its last piece is done);
//  - CRC-32, the DOS date and time (local time) plus the extended-timestamp field (UTC mtime), the
//    DOS attributes in the low byte of the external attributes (host system MS-DOS);
//  - ZIP64 fields when a size or an offset does not fit in 32 bits, and the ZIP64 end records when
//    the archive holds 65,535 entries or more or its directory lies past 4 GiB - 1;
//  - with a password, traditional PKWARE encryption; such entries carry a data descriptor and the
//    check byte of their encryption header is the high byte of the DOS time.
// The archive is written to a temporary file beside the target and renamed over it only when the
// whole job succeeded, so an error or a cancel leaves no partial archive and an updated archive as it
// was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archivers/common/job.h"
#include "archivers/common/tree_walk.h"

namespace zip {

struct WriteOptions {
  int level = 6;                        // 0 (store) .. 9
  std::optional<std::string> password;  // its bytes as the cipher takes them (code page 932)
  bool update = false;                  // keep the entries of an existing archive (see UpdateArchive)
  unsigned threads = 0;                 // 0: every core
  size_t piece_size = 256 * 1024;       // a fixed part of the format's output: never tie it to threads
};

// Writes `items` (names relative, UTF-8, "/" separators, folders without a trailing "/") into
// `archive`. With options.update and an existing archive, its entries are kept in their order except
// those an item replaces (an item whose name matches and whose file is newer than the entry), and
// the items that are not in it yet are added at the end; when nothing is new the archive is left
// untouched. Returns arc::kOk or an arc error code (kErrNoFiles for an empty job, kErrRead for a
// source that cannot be read or changed size, kErrWrite, kErrCancelled, kErrLimit, and the reader's
// codes for an existing archive that cannot be read).
int WriteArchive(const std::filesystem::path& archive, const std::vector<arc::SourceItem>& items,
                 const WriteOptions& options, arc::JobHost& host);

}  // namespace zip
