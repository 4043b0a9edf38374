// Split ZIP archives: the segments of Info-ZIP's and WinZip's form (name.z01, name.z02, ...,
// name.zip last, offsets counted per segment) and 7-Zip's volumes of a ZIP (name.zip.001,
// name.zip.002, ..., plain pieces of one archive), found from any one of them and read as one source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "archivers/common/job.h"
#include "zip_extract.h"
#include "zip_reader.h"

namespace zip {

struct Segments {
  std::vector<std::filesystem::path> paths;  // in order
  std::vector<uint64_t> starts;              // where each begins in the joined source
  bool per_segment_offsets = false;          // name.z01 form: the records count from their segment
};

// Whether `path` is one segment of a split ZIP, by its name and the first segment's first bytes (a
// span marker or a local header); reads only those 4 bytes. *set gets the segments that are there.
bool IsSegmentOfSplitZip(const std::filesystem::path& path, Segments* set = nullptr);

// The segments one after another, as one source (thread-safe reads).
class SegmentSource : public arc::ArchiveSource {
 public:
  explicit SegmentSource(const Segments& set);
  bool ok() const { return ok_; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buf, size_t n) override;
  const std::vector<uint64_t>& starts() const { return starts_; }

 private:
  std::vector<std::unique_ptr<arc::File>> files_;
  std::vector<uint64_t> starts_, sizes_;
  uint64_t size_ = 0;
  bool ok_ = true;
};

// Extracts the whole set `path` belongs to, as ExtractAll does a one-file archive. A segment
// missing at the end (the set has no name.zip, or its end record names more segments) is kErrDamaged.
int ExtractSplit(const std::filesystem::path& path, const std::filesystem::path& output, arc::JobHost& host,
                 const ExtractOptions& options = {});

}  // namespace zip
