// The xz container as a byte source over another byte source: streams (one after another, with
// their padding), blocks, block headers, the index and the footer, each checked, and every block's
// check (CRC32, CRC64, SHA-256). The blocks' filters: LZMA2, with x86 BCJ and Delta before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archivers/common/byte_source.h"

namespace sevenzip {

inline constexpr uint8_t kXzMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

class XzSource : public arc::ByteSource {
 public:
  // `memory_limit` bounds a block's dictionary: a larger one fails with kErrLimit before it is
  // allocated. Errors: kErrNotArchive (no xz magic at the start), kErrDamaged, kErrCrc (a block's
  // check), kErrUnsupported (another filter; *method names it), kErrLimit.
  XzSource(arc::ByteSource* in, uint64_t memory_limit);
  ~XzSource() override;
  size_t Read(void* data, size_t size) override;
  int Error() const override { return error_; }
  // The filter that made a kErrUnsupported ("ARM64", "SPARC", or the id in hex).
  const std::string& method() const { return method_; }
  // Threads for blocks whose headers give their sizes (as a multi-threaded xz writes them): up to
  // this many are read ahead and decoded side by side, within half the memory limit. 1 (the
  // default): one block after the other.
  void SetThreads(unsigned threads) { threads_ = threads ? threads : 1; }

 private:
  struct State;
  bool StartStream(bool first);
  bool NextBlock();
  bool FinishBlock();
  bool FinishStream();
  bool TryBatch();
  size_t Fail(int code);

  std::unique_ptr<State> s_;
  uint64_t memory_limit_;
  std::string method_;
  unsigned threads_ = 1;
  int error_ = 0;
};

}  // namespace sevenzip
