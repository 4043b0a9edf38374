// An archive read at any offset: an open file or a buffer (tests, the fuzzers), and the same seen
// through a read-ahead window. Every engine's reader takes an ArchiveSource; ByteSource
// (byte_source.h) is its counterpart for bytes read once from front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "archivers/common/file_io.h"

namespace arc {

class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes at offset; false when they are not all there or the read failed.
  virtual bool ReadAt(uint64_t offset, void* buf, size_t n) = 0;
};

// A file, opened here or already open (then borrowed, and still the caller's). ReadAt may be called
// from several threads at once.
class FileSource : public ArchiveSource {
 public:
  // ok() tells whether the file opened.
  explicit FileSource(const std::filesystem::path& path);
  explicit FileSource(File& open_file) : file_(&open_file), size_(open_file.Size()), ok_(true) {}
  bool ok() const { return ok_; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  File own_;
  File* file_ = &own_;
  uint64_t size_ = 0;
  bool ok_ = false;
};

// Bytes in memory, not copied: they must outlive the source. ReadAt may be called from several
// threads at once.
class MemorySource : public ArchiveSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  MemorySource(const void* data, size_t size) : data_(static_cast<const char*>(data), size) {}
  uint64_t Size() const override { return data_.size(); }
  bool ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  std::string_view data_;
};

// Another source through a read-ahead window: many small reads close together (the headers of a
// run of small kept members) cost one large read of the file, not several small ones each. Used by
// one thread at a time.
class WindowSource : public ArchiveSource {
 public:
  explicit WindowSource(ArchiveSource& inner) : inner_(inner) {}
  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  static constexpr size_t kWindow = 1 << 20;
  ArchiveSource& inner_;
  std::vector<uint8_t> window_;
  uint64_t start_ = 0;
  size_t have_ = 0;
};

}  // namespace arc
