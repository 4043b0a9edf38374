// The archive file as an arc::ByteSource, counting the bytes read as the job's progress: for a
// compressed stream only the archive's own size is known before the end, so the progress window
// measures (and times) the archive read, which is exact whatever the data decodes to. A cancel
// (Advance false) ends the reads with kErrCancelled.
#pragma once

#include <cstdint>
#include <filesystem>

#include "archivers/common/byte_source.h"
#include "archivers/common/file_io.h"
#include "archivers/common/job.h"

namespace tar {

class FileStream : public arc::ByteSource {
 public:
  // host may be null (no progress, no cancel).
  FileStream(const std::filesystem::path& path, arc::JobHost* host);
  bool ok() const { return ok_; }
  uint64_t size() const { return size_; }
  size_t Read(void* data, size_t size) override;
  int Error() const override { return error_; }

 private:
  arc::File file_;
  arc::JobHost* host_;
  uint64_t size_ = 0;
  bool ok_ = false;
  int error_ = 0;
};

// A source whose first bytes were taken to look at them and are handed out again before the rest.
class HeadSource : public arc::ByteSource {
 public:
  HeadSource(arc::ByteSource& inner, size_t head_size);
  const uint8_t* head() const { return head_; }
  size_t head_size() const { return head_len_; }
  size_t Read(void* data, size_t size) override;
  int Error() const override { return inner_.Error(); }
  uint64_t delivered() const { return delivered_; }  // bytes handed out so far

 private:
  arc::ByteSource& inner_;
  uint8_t head_[1024];
  size_t head_len_ = 0, head_pos_ = 0;
  uint64_t delivered_ = 0;
};

}  // namespace tar
