// One 7z folder decoded: its coders built into a chain of byte sources from the packed streams to
// the folder's output, each coder's output held to its declared size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archivers/common/byte_source.h"
#include "archivers/sevenzip/aes_source.h"
#include "archivers/sevenzip/sz_header.h"
#include "archivers/sevenzip/sz_input.h"

namespace sevenzip {

// The method's name as 7-Zip calls it ("LZMA2", "PPMD", "BZip2", "ARM64"), or its id in hex.
std::string MethodName(const std::string& id);

// kOk when every coder of the folder is one this reader decodes; else kErrUnsupported with the
// first such method's name in *method.
int CheckSupported(const Folder& folder, std::string* method);
bool IsEncrypted(const Folder& folder);

// Bytes of memory decoding the folder takes (dictionaries and buffers).
uint64_t FolderMemory(const Folder& folder);

// Gives the AES key for a coder's parameters: kOk, or kErrPassword / kErrCancelled.
using KeySource = std::function<int(const AesParams& params, std::array<uint8_t, 32>* key)>;

class FolderDecoder {
 public:
  // Builds the chain for folder `index` of `streams`. kOk, kErrUnsupported, kErrDamaged,
  // kErrLimit (more memory than `memory_limit`), kErrInternal, or the key source's code.
  int Build(arc::ArchiveSource* input, const StreamsInfo& streams, size_t index, const KeySource& keys, uint64_t memory_limit);
  // The folder's output, exactly its unpack size (damage: Read gives 0 and Error() the code).
  arc::ByteSource* output() { return output_; }

 private:
  int BuildOut(uint32_t out_index, int depth, arc::ByteSource** made);
  int BuildIn(uint32_t in_index, int depth, arc::ByteSource** made);

  arc::ArchiveSource* input_ = nullptr;
  const StreamsInfo* streams_ = nullptr;
  const Folder* folder_ = nullptr;
  KeySource keys_;
  uint64_t memory_limit_ = 0;
  std::vector<uint32_t> first_in_, first_out_;
  std::vector<std::unique_ptr<arc::ByteSource>> owned_;
  arc::ByteSource* output_ = nullptr;
};

}  // namespace sevenzip
