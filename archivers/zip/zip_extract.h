// Extracting ZIP archives: every entry of an archive into an output folder, with the checks a user
// who extracts somebody else's file relies on (safe names, CRC and AES authentication, bounded
// output, no damaged file left behind as if whole, no silent overwrite).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "archivers/common/job.h"
#include "zip_reader.h"

namespace zip {

struct ExtractOptions {
  unsigned threads = 0;  // 0 = one per core; entries are extracted in parallel when it pays
  bool keep_names = false;  // names as stored; otherwise composed (archivers/common/compose.h)
  const std::vector<uint64_t>* disks = nullptr;  // a split archive's segment starts (ReadLimits)
};

// Extracts every entry of `archive` into `output` (created with its parents when missing).
// Returns arc::kOk when every entry was written and checked. Otherwise:
//  - the directory cannot be read (kErrNotFound, kErrRead, kErrNotArchive, kErrDamaged,
//    kErrUnsupported, kErrLimit): nothing is written;
//  - an entry fails (kErrUnsafeName, kErrUnsupported, kErrDamaged, kErrCrc, kErrWrite, kErrPassword):
//    that entry leaves no file, the other entries are still extracted, and the code of the first
//    failed entry (in archive order) is returned;
//  - the user cancels (progress window, overwrite or password question): kErrCancelled at once;
//    entries already written stay, the one in progress leaves nothing;
//  - nothing failed but the user chose to skip existing files: kErrSkipped.
int ExtractAll(const std::filesystem::path& archive, const std::filesystem::path& output, arc::JobHost& host,
               const ExtractOptions& options = {});
int ExtractAll(arc::ArchiveSource& source, const std::filesystem::path& output, arc::JobHost& host,
               const ExtractOptions& options = {});

// Passwords for an archive's encrypted entries: the ones that worked before are tried first, then
// the user is asked through the host (one question at a time, whatever the thread). The host gives
// UTF-8; both its UTF-8 bytes and its code page 932 bytes are tried, since writers differ.
class PasswordBroker {
 public:
  explicit PasswordBroker(arc::JobHost* host) : host_(host) {}
  // Finds a password that `check` accepts. kOk with *out set; kErrCancelled when the user cancelled
  // (then every later call gives kErrCancelled too); kErrPassword when the user gave again one of
  // `refused` (passwords that passed the check but failed on the data of this entry).
  int Find(const std::string& entry_utf8, const std::function<bool(const std::string&)>& check, bool retry,
           const std::set<std::string>& refused, std::string* out);
  void Proven(const std::string& password);
  bool IsProven(const std::string& password);
  void Forget(const std::string& password);

 private:
  arc::JobHost* host_;
  std::mutex mu_, ask_mu_;
  std::vector<std::string> known_;
  std::set<std::string> proven_;
  bool cancelled_ = false;
};

// Where an entry's bytes go. Begin starts (or starts over, after a wrong password) the output.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual int Begin() = 0;
  virtual int Write(const uint8_t* data, size_t n) = 0;
};

// Decodes one entry's data into `sink`: local record, decryption, stored or deflate, and the checks
// (declared size, CRC, AES authentication). `progress` (may be null) gets Advance calls with the
// bytes written; a false answer ends with kErrCancelled.
int DecodeEntry(arc::ArchiveSource& source, const Entry& entry, PasswordBroker& passwords, Sink& sink, arc::JobHost* progress);

}  // namespace zip
