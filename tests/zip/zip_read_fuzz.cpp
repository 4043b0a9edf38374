// Fuzz target of the ZIP reader: the directory, every entry's local record and its data through
// decryption (password "pw"), inflate and the checks. Output goes nowhere; what matters is that
// any input ends in a result code without a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archivers/common/errors.h"
#include "archivers/common/job.h"
#include "archivers/zip/zip_extract.h"
#include "archivers/zip/zip_reader.h"

namespace {

class NullSink : public zip::Sink {
 public:
  int Begin() override {
    bytes = 0;
    return arc::kOk;
  }
  int Write(const uint8_t*, size_t n) override {
    bytes += n;
    return bytes > (64u << 20) ? arc::kErrLimit : arc::kOk;
  }
  uint64_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  arc::MemorySource src(std::string_view(reinterpret_cast<const char*>(data), size));
  zip::Archive archive;
  if (zip::ReadCentralDirectory(src, &archive) != arc::kOk) return 0;
  arc::ScriptedJobHost host;
  host.passwords = {std::string("pw"), std::string("pw")};
  zip::PasswordBroker passwords(&host);
  size_t n = 0;
  for (const zip::Entry& e : archive.entries) {
    if (++n > 64) break;
    zip::LocalRecord rec;
    zip::ReadLocalRecord(src, e, &rec);
    NullSink sink;
    zip::DecodeEntry(src, e, passwords, sink, nullptr);
  }
  return 0;
}
