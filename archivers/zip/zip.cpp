/*
 * Entry points that run a ZIP command, test whether a file is a ZIP archive and list its entries.
 * Each is a thin layer: parsing, job execution and reading the central directory happen in the
 * functions they call, and error codes pass through unchanged.
 */
#include "archivers/zip/zip.h"

#include "archivers/common/errors.h"
#include "archivers/zip/zip_reader.h"

namespace zip {

int RunCommand(std::string_view command_utf8, arc::JobHost& host, const CommandOptions& options) {
  ZipJob job;
  if (int rc = ParseZipCommand(command_utf8, &job, options.list_text); rc != arc::kOk) return rc;
  job.threads = options.threads;
  return RunZipJob(job, host);
}

bool CheckArchive(const std::filesystem::path& path) {
  if (!arc::IsRegularFile(path)) return false;
  arc::FileSource src(path);
  if (!src.ok()) return false;
  Archive ar;
  // A file that starts as a ZIP archive is one, damaged or not: extracting it names the damage.
  return ReadCentralDirectory(src, &ar) == arc::kOk || StartsLikeZip(src);
}

int ListArchive(const std::filesystem::path& path, std::vector<arc::ListedEntry>* entries) {
  // Cleared before any check, so the list is empty after every failure.
  entries->clear();
  const arc::FileInfo info = arc::Stat(path);
  if (!info.exists) return arc::kErrNotFound;
  if (info.is_dir) return arc::kErrNotArchive;
  arc::FileSource src(path);
  if (!src.ok()) return arc::kErrRead;
  Archive archive;
  if (int rc = ReadCentralDirectory(src, &archive); rc != arc::kOk) return rc;
  entries->reserve(archive.entries.size());
  for (const Entry& e : archive.entries) {
    arc::ListedEntry l;
    l.name = e.name;
    // One trailing separator is dropped, so "docs/" is listed as "docs"; is_dir still tells it
    // from a file.
    if (!l.name.empty() && (l.name.back() == '/' || l.name.back() == '\\')) l.name.pop_back();
    l.is_dir = e.is_dir;
    l.size = e.uncompressed_size;
    l.packed = e.compressed_size;
    l.attributes = e.dos_attributes;
    l.times = e.times;
    l.encrypted = e.encryption != Encryption::kNone;
    entries->push_back(std::move(l));
  }
  return arc::kOk;
}

}  // namespace zip
