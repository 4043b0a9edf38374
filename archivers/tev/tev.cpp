/*
 * Answers whether an archive opens and what it lists, both through Archive::Open and the table it
 * loads.
 */
#include "archivers/tev/tev.h"

#include "archivers/common/errors.h"
#include "archivers/tev/tev_archive.h"

namespace arc::tev {

bool CheckArchive(const std::filesystem::path& path) {
  Archive a;
  return a.Open(path) == kOk;
}

int ListArchive(const std::filesystem::path& path, std::vector<ListedEntry>* entries) {
  // Cleared before the open, so a failed call leaves an empty list, not old entries.
  entries->clear();
  Archive a;
  if (int rc = a.Open(path); rc != kOk) return rc;
  entries->reserve(a.table().entries.size());
  for (const EntryRecord& e : a.table().entries) {
    ListedEntry l;
    l.name = e.name;
    l.is_dir = e.type == kDirectory;
    l.size = e.size;
    l.attributes = e.attributes;
    l.times = e.times;
    entries->push_back(std::move(l));
  }
  return kOk;
}

}  // namespace arc::tev
