// The archive as the 7z reader sees it: bytes at any offset, from any thread, and the pieces of it
// read front to back by the decoders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "archivers/common/byte_source.h"
#include "archivers/common/file_io.h"

namespace sevenzip {

class Input {
 public:
  virtual ~Input() = default;
  virtual uint64_t Size() const = 0;
  // Exactly n bytes at `offset`; false when they are not all there. Thread-safe.
  virtual bool ReadAt(uint64_t offset, void* buf, size_t n) = 0;
};

class FileInput : public Input {
 public:
  explicit FileInput(const std::filesystem::path& path);
  bool ok() const { return ok_; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  arc::File file_;
  uint64_t size_ = 0;
  bool ok_ = false;
};

class MemoryInput : public Input {
 public:
  explicit MemoryInput(std::string_view data) : data_(data) {}
  uint64_t Size() const override { return data_.size(); }
  bool ReadAt(uint64_t offset, void* buf, size_t n) override;

 private:
  std::string_view data_;
};

// `size` bytes of an input from `offset` on, front to back (a packed stream).
class RangeSource : public arc::ByteSource {
 public:
  RangeSource(Input* input, uint64_t offset, uint64_t size) : input_(input), pos_(offset), left_(size) {}
  size_t Read(void* data, size_t size) override;
  int Error() const override { return error_; }

 private:
  Input* input_;
  uint64_t pos_, left_;
  int error_ = 0;
};

// A whole ByteSource read into memory, at most `limit` bytes (more: kErrDamaged).
int ReadAll(arc::ByteSource& source, uint64_t limit, std::string* out);

}  // namespace sevenzip
