/*
 * Reads the headers of an LZH file into an Archive, which is then either reduced to yes or no or
 * copied into the listing form shared by the engines.
 */
#include "archivers/lzh/lzh.h"

#include "archivers/common/errors.h"
#include "archivers/lzh/lzh_header.h"

namespace lzh {

namespace {

int Scan(const std::filesystem::path& path, Archive* archive) {
  const arc::FileInfo fi = arc::Stat(path);
  if (!fi.exists) return arc::kErrNotFound;
  // Tested before opening, so a folder is reported as no archive rather than as a read error.
  if (fi.is_dir) return arc::kErrNotArchive;
  arc::File f;
  if (!f.OpenRead(path)) return arc::kErrRead;
  arc::FileSource src(f);
  return ScanArchive(src, archive);
}

}  // namespace

bool CheckArchive(const std::filesystem::path& path) {
  Archive a;
  return Scan(path, &a) == arc::kOk;
}

int ListArchive(const std::filesystem::path& path, std::vector<arc::ListedEntry>* entries) {
  // Cleared before the scan, so a failure leaves an empty list and not the caller's old entries.
  entries->clear();
  Archive a;
  if (int rc = Scan(path, &a); rc != arc::kOk) return rc;
  entries->reserve(a.entries.size());
  for (const Entry& e : a.entries) {
    arc::ListedEntry l;
    l.name = e.name;
    l.is_dir = e.is_dir;
    l.size = e.original;
    l.packed = e.packed;
    l.attributes = e.attributes;
    l.times = e.times;
    entries->push_back(std::move(l));
  }
  return arc::kOk;
}

}  // namespace lzh
