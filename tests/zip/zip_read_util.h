// Helpers of the ZIP reader's tests: the fixture folder, a listing of an extracted tree, and a small
// builder for hand-made (often deliberately broken) archives.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archivers/common/codepage.h"
#include "archivers/zip/zip_aes.h"
#include "archivers/zip/zip_crypto.h"
#include "archivers/zip/zip_format.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_files.h"

namespace zip_test {

using arc_test::FixturesDir;
using arc_test::ListTree;
using arc_test::SourceDir;

// A tree with each file's content replaced by its size and CRC: short failure messages.
inline std::map<std::string, std::string> Summary(const std::map<std::string, std::string>& tree);

inline uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

inline std::map<std::string, std::string> Summary(const std::map<std::string, std::string>& tree) {
  std::map<std::string, std::string> out;
  for (const auto& [name, data] : tree) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%zu bytes, crc %08x", data.size(), static_cast<unsigned>(Crc(data)));
    out[name] = name.back() == '/' ? "" : buf;
  }
  return out;
}

inline std::string Deflate(const std::string& data, int level = 6) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// One entry of a hand-made archive. `data` is what goes into the archive as it stands (already
// compressed or encrypted when the test wants that); the sizes and CRC default to the plain data.
struct RawEntry {
  std::string name;
  std::string data;
  uint16_t method = zip::kMethodStored;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint64_t csize = 0, usize = 0;  // 0: data.size() (csize) / given explicitly (usize)
  bool explicit_sizes = false;
  std::string extra;              // central and local extra field
  uint32_t external = 0;
  uint16_t made_by = 0x0014;      // MS-DOS host
  uint16_t dos_time = 0x6000, dos_date = 0x5021;
  bool descriptor = false;        // write a data descriptor (with signature) after the data
  int64_t offset_override = -1;   // central directory's local header offset, when a test lies
};

inline RawEntry Stored(const std::string& name, const std::string& content) {
  RawEntry e;
  e.name = name;
  e.data = content;
  e.crc = Crc(content);
  e.usize = content.size();
  // Names that are UTF-8 get the language-encoding flag (code page 932 names are not valid UTF-8).
  if (!arc::IsAscii(name) && arc::IsValidUtf8(name)) e.flags |= zip::kFlagUtf8;
  return e;
}
inline RawEntry Deflated(const std::string& name, const std::string& content) {
  RawEntry e = Stored(name, content);
  e.data = Deflate(content);
  e.method = zip::kMethodDeflate;
  return e;
}

// Encrypts an entry built by Stored/Deflated with traditional PKWARE encryption.
inline RawEntry Traditional(RawEntry e, const std::string& password) {
  zip::TraditionalCipher c(password);
  uint8_t random[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  uint8_t header[12];
  zip::MakeTraditionalHeader(&c, random, static_cast<uint8_t>(e.crc >> 24), header);
  std::string body = e.data;
  c.Encrypt(reinterpret_cast<uint8_t*>(body.data()), body.size());
  e.data = std::string(reinterpret_cast<char*>(header), 12) + body;
  e.flags |= zip::kFlagEncrypted;
  return e;
}

// Encrypts an entry with WinZip AES (AE-2 unless version 1 is asked for).
inline RawEntry Aes(RawEntry e, const std::string& password, int strength = 3, uint16_t version = 2) {
  zip::AesCipher c;
  std::string salt(zip::AesSaltBytes(strength), '\x5A');
  uint8_t verifier[2];
  c.Init(password, reinterpret_cast<const uint8_t*>(salt.data()), strength, verifier);
  std::string body = e.data;
  c.Encrypt(reinterpret_cast<uint8_t*>(body.data()), body.size());
  uint8_t code[10];
  c.Final(code);
  e.data = salt + std::string(reinterpret_cast<char*>(verifier), 2) + body + std::string(reinterpret_cast<char*>(code), 10);
  std::string extra;
  zip::Append16(&extra, zip::kExtraAes);
  zip::Append16(&extra, 7);
  zip::Append16(&extra, version);
  zip::Append16(&extra, zip::kAesVendorId);
  extra += static_cast<char>(strength);
  zip::Append16(&extra, e.method);
  e.extra += extra;
  e.method = zip::kMethodAes;
  e.flags |= zip::kFlagEncrypted;
  if (version == 2) e.crc = 0;
  return e;
}

struct BuiltZip {
  std::string bytes;
  std::vector<uint64_t> local_offsets;
};

inline BuiltZip Build(const std::vector<RawEntry>& entries, const std::string& comment = "") {
  BuiltZip z;
  std::string& s = z.bytes;
  std::string cd;
  for (const RawEntry& e : entries) {
    uint64_t csize = e.explicit_sizes ? e.csize : e.data.size();
    z.local_offsets.push_back(s.size());
    zip::Append32(&s, zip::kSigLocal);
    zip::Append16(&s, 20);
    zip::Append16(&s, e.flags | (e.descriptor ? zip::kFlagDataDescriptor : 0));
    zip::Append16(&s, e.method);
    zip::Append16(&s, e.dos_time);
    zip::Append16(&s, e.dos_date);
    zip::Append32(&s, e.descriptor ? 0 : e.crc);
    zip::Append32(&s, e.descriptor ? 0 : static_cast<uint32_t>(csize));
    zip::Append32(&s, e.descriptor ? 0 : static_cast<uint32_t>(e.usize));
    zip::Append16(&s, static_cast<uint16_t>(e.name.size()));
    zip::Append16(&s, static_cast<uint16_t>(e.extra.size()));
    s += e.name;
    s += e.extra;
    s += e.data;
    if (e.descriptor) {
      zip::Append32(&s, zip::kSigDataDescriptor);
      zip::Append32(&s, e.crc);
      zip::Append32(&s, static_cast<uint32_t>(csize));
      zip::Append32(&s, static_cast<uint32_t>(e.usize));
    }
  }
  uint64_t cd_offset = s.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    uint64_t csize = e.explicit_sizes ? e.csize : e.data.size();
    zip::Append32(&cd, zip::kSigCentral);
    zip::Append16(&cd, e.made_by);
    zip::Append16(&cd, 20);
    zip::Append16(&cd, e.flags | (e.descriptor ? zip::kFlagDataDescriptor : 0));
    zip::Append16(&cd, e.method);
    zip::Append16(&cd, e.dos_time);
    zip::Append16(&cd, e.dos_date);
    zip::Append32(&cd, e.crc);
    zip::Append32(&cd, static_cast<uint32_t>(csize));
    zip::Append32(&cd, static_cast<uint32_t>(e.usize));
    zip::Append16(&cd, static_cast<uint16_t>(e.name.size()));
    zip::Append16(&cd, static_cast<uint16_t>(e.extra.size()));
    zip::Append16(&cd, 0);
    zip::Append16(&cd, 0);
    zip::Append16(&cd, 0);
    zip::Append32(&cd, e.external);
    zip::Append32(&cd, static_cast<uint32_t>(e.offset_override >= 0 ? static_cast<uint64_t>(e.offset_override)
                                                                      : z.local_offsets[i]));
    cd += e.name;
    cd += e.extra;
  }
  s += cd;
  zip::Append32(&s, zip::kSigEocd);
  zip::Append16(&s, 0);
  zip::Append16(&s, 0);
  zip::Append16(&s, static_cast<uint16_t>(entries.size()));
  zip::Append16(&s, static_cast<uint16_t>(entries.size()));
  zip::Append32(&s, static_cast<uint32_t>(cd.size()));
  zip::Append32(&s, static_cast<uint32_t>(cd_offset));
  zip::Append16(&s, static_cast<uint16_t>(comment.size()));
  s += comment;
  return z;
}

}  // namespace zip_test
