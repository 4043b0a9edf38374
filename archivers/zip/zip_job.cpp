/*
 * Turns a job's sources into one archive write. Paths are checked first, then the sources are
 * walked into a single list, repeats are dropped and WriteArchive gets the rest. A failure in
 * these steps returns its error code before the writer is called.
 */
#include <set>
#include <system_error>

#include "archivers/common/atomic_file.h"
#include "archivers/common/codepage.h"
#include "archivers/common/errors.h"
#include "archivers/common/long_path.h"
#include "archivers/common/tree_walk.h"
#include "archivers/zip/zip_command.h"
#include "archivers/zip/zip_writer.h"

namespace zip {

int RunZipJob(const ZipJob& job, arc::JobHost& host) {
  const std::filesystem::path base = arc::PathFromUtf8(job.base);
  if (!arc::IsDirectory(base)) return arc::kErrNotFound;
  std::filesystem::path archive = arc::PathFromUtf8(job.archive);
  archive = arc::AbsolutePath(archive);
  if (arc::IsDirectory(archive)) return arc::kErrWrite;
  // A read-only archive is refused before the walk (the writer checks again under the lock).
  if (arc::IsReadOnlyFile(archive)) return arc::kErrWrite;

  std::vector<arc::SourceItem> found;
  std::vector<std::filesystem::path> unreadable;
  arc::WalkOptions walk;
  walk.recurse = job.recurse;
  walk.include_dirs = true;
  walk.exclude = archive;
  walk.errors = &unreadable;
  walk.host = &host;
  for (std::string source : job.sources) {
    while (source.size() > 1 && (source.back() == '\\' || source.back() == '/')) source.pop_back();
    // The trim above stops at one character, so "dir//" becomes "dir" but "//" ends as "/" and is
    // refused here.
    if (source.empty() || source == "\\" || source == "/") return arc::kErrBadCommand;
    if (!arc::CollectSources(base, source, walk, &found)) {
      // Cancelling is tested first, since a stopped walk may also have left unreadable paths
      // behind.
      if (host.Cancelled()) return arc::kErrCancelled;
      return unreadable.empty() ? arc::kErrNotFound : arc::kErrRead;
    }
  }
  // A file named twice (by the list and by a folder of it, say) is written once.
  std::vector<arc::SourceItem> items;
  std::set<std::string> seen;
  // The first occurrence wins and keeps its place. Folders get a "/" in the key, so file "a" and
  // folder "a" both stay.
  for (arc::SourceItem& it : found)
    if (seen.insert(it.name + (it.info.is_dir ? "/" : "")).second) items.push_back(std::move(it));
  if (items.empty()) return arc::kErrNoFiles;

  WriteOptions options;
  options.level = job.level;
  options.update = job.update;
  options.threads = job.threads;
  if (job.password) options.password = arc::Utf8ToCp932(*job.password);
  return WriteArchive(archive, items, options, host);
}

}  // namespace zip
