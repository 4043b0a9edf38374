// The ZIP container as both the reader and the writer see it: record signatures, fixed record sizes
// and field offsets, general-purpose flags, methods, extra-field ids, and a cursor over
// little-endian fields.
// Everything here follows PKWARE's APPNOTE (version 6.3) and the WinZip AES note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "archivers/common/byte_order.h"

namespace zip {

// ---- Signatures -----------------------------------------------------------------------------
inline constexpr uint32_t kSigLocal = 0x04034b50;          // "PK\3\4" local file header
inline constexpr uint32_t kSigCentral = 0x02014b50;        // "PK\1\2" central directory header
inline constexpr uint32_t kSigEocd = 0x06054b50;           // "PK\5\6" end of central directory
inline constexpr uint32_t kSigZip64Eocd = 0x06064b50;      // "PK\6\6" ZIP64 end of central directory
inline constexpr uint32_t kSigZip64Locator = 0x07064b50;   // "PK\6\7" ZIP64 EOCD locator
inline constexpr uint32_t kSigDataDescriptor = 0x08074b50; // "PK\7\8" optional descriptor signature
inline constexpr uint32_t kSigSpanMarker = 0x30304b50;     // "PK00" single-segment span marker

// ---- Fixed record sizes (without the variable name / extra / comment parts) ------------------
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEocdSize = 22;
inline constexpr size_t kZip64EocdSize = 56;       // including signature and the size field itself
inline constexpr size_t kZip64LocatorSize = 20;
inline constexpr size_t kMaxCommentSize = 0xFFFF;  // so the EOCD is within the last 22 + 65535 bytes

// Local file header field offsets.
namespace local {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kVersionNeeded = 4;
inline constexpr size_t kFlags = 6;
inline constexpr size_t kMethod = 8;
inline constexpr size_t kTime = 10;
inline constexpr size_t kDate = 12;
inline constexpr size_t kCrc = 14;
inline constexpr size_t kCompressedSize = 18;
inline constexpr size_t kUncompressedSize = 22;
inline constexpr size_t kNameLength = 26;
inline constexpr size_t kExtraLength = 28;
}  // namespace local

// Central directory header field offsets.
namespace central {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kVersionMadeBy = 4;  // low byte: format version (APPNOTE 2.0 = 20), high byte: host system
inline constexpr size_t kVersionNeeded = 6;
inline constexpr size_t kFlags = 8;
inline constexpr size_t kMethod = 10;
inline constexpr size_t kTime = 12;
inline constexpr size_t kDate = 14;
inline constexpr size_t kCrc = 16;
inline constexpr size_t kCompressedSize = 20;
inline constexpr size_t kUncompressedSize = 24;
inline constexpr size_t kNameLength = 28;
inline constexpr size_t kExtraLength = 30;
inline constexpr size_t kCommentLength = 32;
inline constexpr size_t kDiskStart = 34;
inline constexpr size_t kInternalAttributes = 36;
inline constexpr size_t kExternalAttributes = 38;
inline constexpr size_t kLocalHeaderOffset = 42;
}  // namespace central

// End of central directory field offsets.
namespace eocd {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kDiskNumber = 4;
inline constexpr size_t kCdDisk = 6;
inline constexpr size_t kEntriesOnDisk = 8;
inline constexpr size_t kEntriesTotal = 10;
inline constexpr size_t kCdSize = 12;
inline constexpr size_t kCdOffset = 16;
inline constexpr size_t kCommentLength = 20;
}  // namespace eocd

// ZIP64 end of central directory record field offsets.
namespace zip64eocd {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kRecordSize = 4;  // 8 bytes: size of the rest of the record (44 + extensible data)
inline constexpr size_t kVersionMadeBy = 12;
inline constexpr size_t kVersionNeeded = 14;
inline constexpr size_t kDiskNumber = 16;
inline constexpr size_t kCdDisk = 20;
inline constexpr size_t kEntriesOnDisk = 24;
inline constexpr size_t kEntriesTotal = 32;
inline constexpr size_t kCdSize = 40;
inline constexpr size_t kCdOffset = 48;
}  // namespace zip64eocd

// ZIP64 end of central directory locator field offsets.
namespace zip64locator {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kEocdDisk = 4;
inline constexpr size_t kEocdOffset = 8;
inline constexpr size_t kTotalDisks = 16;
}  // namespace zip64locator

// The values that say "look in the ZIP64 extra field / record".
inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;

// ---- General-purpose bit flags --------------------------------------------------------------
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDeflateOptionMask = 0x0006;  // bits 1-2: deflate level hint
inline constexpr uint16_t kFlagDeflateMaximum = 0x0002;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;     // CRC and sizes follow the data
inline constexpr uint16_t kFlagPatched = 0x0020;
inline constexpr uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr uint16_t kFlagUtf8 = 0x0800;               // language encoding: name/comment are UTF-8
inline constexpr uint16_t kFlagMaskedHeaders = 0x2000;      // central directory encryption

// ---- Compression methods --------------------------------------------------------------------
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodShrunk = 1;
inline constexpr uint16_t kMethodImploded = 6;
inline constexpr uint16_t kMethodDeflate = 8;
inline constexpr uint16_t kMethodDeflate64 = 9;
inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstdOld = 20;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodMp3 = 94;
inline constexpr uint16_t kMethodXz = 95;
inline constexpr uint16_t kMethodJpeg = 96;
inline constexpr uint16_t kMethodWavpack = 97;
inline constexpr uint16_t kMethodPpmd = 98;
inline constexpr uint16_t kMethodAes = 99;  // WinZip AES: the real method is in the 0x9901 extra field

// ---- "Version made by" host systems (high byte) ---------------------------------------------
inline constexpr uint8_t kHostMsdos = 0;   // FAT: external attributes are DOS attributes
inline constexpr uint8_t kHostUnix = 3;    // high 16 bits of external attributes are st_mode
inline constexpr uint8_t kHostNtfs = 10;
inline constexpr uint8_t kHostMacOsX = 19;

// Versions needed to extract (low byte of "version needed").
inline constexpr uint16_t kVersionDefault = 10;   // stored
inline constexpr uint16_t kVersionDirectory = 20; // folders
inline constexpr uint16_t kVersionDeflate = 20;   // deflate, traditional encryption
inline constexpr uint16_t kVersionZip64 = 45;
inline constexpr uint16_t kVersionAes = 51;
inline constexpr uint16_t kVersionUtf8 = 63;

// DOS attribute bits kept in the low byte of the external attributes.
inline constexpr uint32_t kDosReadOnly = 0x01;
inline constexpr uint32_t kDosHidden = 0x02;
inline constexpr uint32_t kDosSystem = 0x04;
inline constexpr uint32_t kDosDirectory = 0x10;
inline constexpr uint32_t kDosArchive = 0x20;

// ---- Extra-field ids ------------------------------------------------------------------------
inline constexpr uint16_t kExtraZip64 = 0x0001;         // original size, compressed size, offset, disk
inline constexpr uint16_t kExtraNtfs = 0x000A;          // reserved(4), tag 1 size 24: mtime, atime, ctime
inline constexpr uint16_t kExtraUnix = 0x000D;
inline constexpr uint16_t kExtraExtendedTime = 0x5455;  // "UT": flags(1), then mtime/atime/ctime (int32)
inline constexpr uint16_t kExtraInfoZipUnix1 = 0x5855;  // "UX" (old Info-ZIP Unix: atime, mtime)
inline constexpr uint16_t kExtraInfoZipUnix2 = 0x7855;  // "Ux" (uid/gid)
inline constexpr uint16_t kExtraInfoZipUnix3 = 0x7875;  // "ux" (uid/gid, variable size)
inline constexpr uint16_t kExtraUnicodePath = 0x7075;   // "up": version(1), crc32 of header name(4), UTF-8 name
inline constexpr uint16_t kExtraUnicodeComment = 0x6375;
inline constexpr uint16_t kExtraAes = 0x9901;           // WinZip AES: version(2), "AE"(2), strength(1), method(2)

// Extended timestamp flags.
inline constexpr uint8_t kExtTimeModified = 0x01;
inline constexpr uint8_t kExtTimeAccessed = 0x02;
inline constexpr uint8_t kExtTimeCreated = 0x04;

// WinZip AES.
inline constexpr uint16_t kAesVersionAe1 = 1;  // CRC is stored and checked
inline constexpr uint16_t kAesVersionAe2 = 2;  // CRC field is 0 (the HMAC authenticates)
inline constexpr uint16_t kAesVendorId = 0x4541;  // "AE" read as a little-endian 16-bit value
inline constexpr size_t kAesPasswordVerifierSize = 2;
inline constexpr size_t kAesAuthCodeSize = 10;
// Strength 1, 2, 3 = AES-128, -192, -256; salt is half the key length.
inline constexpr size_t AesKeyBytes(int strength) { return strength >= 1 && strength <= 3 ? 8 + 8 * strength : 0; }
inline constexpr size_t AesSaltBytes(int strength) { return AesKeyBytes(strength) / 2; }

// Traditional PKWARE encryption: the encryption header in front of the data.
inline constexpr size_t kTraditionalHeaderSize = 12;

// The byte order helpers of every engine (archivers/common/byte_order.h), by the names used here.
using arc::Append16;
using arc::Append32;
using arc::Append64;
using arc::Get16;
using arc::Get32;
using arc::Get64;
using arc::Put16;
using arc::Put32;
using arc::Put64;

// A bounds-checked little-endian cursor over a byte range (extra fields, records read from disk).
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  explicit ByteReader(std::string_view s)
      : p_(reinterpret_cast<const uint8_t*>(s.data())), end_(p_ + s.size()) {}
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  bool ok() const { return ok_; }
  const uint8_t* pos() const { return p_; }
  bool Skip(size_t n) {
    if (!ok_ || remaining() < n) return ok_ = false;
    p_ += n;
    return true;
  }
  uint8_t U8() { return Take(1) ? p_[-1] : 0; }
  uint16_t U16() { return Take(2) ? Get16(p_ - 2) : 0; }
  uint32_t U32() { return Take(4) ? Get32(p_ - 4) : 0; }
  uint64_t U64() { return Take(8) ? Get64(p_ - 8) : 0; }
  std::string_view Bytes(size_t n) {
    if (!Take(n)) return {};
    return {reinterpret_cast<const char*>(p_ - n), n};
  }

 private:
  bool Take(size_t n) {
    if (!ok_ || remaining() < n) return ok_ = false;
    p_ += n;
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

// Walks the extra-field blocks of a header: Next() gives each (id, data) in turn and returns false
// at the end or at a block whose declared size runs past the field (then malformed() is true).
class ExtraFields {
 public:
  explicit ExtraFields(std::string_view extra) : r_(extra) {}
  bool Next(uint16_t* id, std::string_view* data) {
    if (r_.remaining() == 0) return false;
    if (r_.remaining() < 4) {
      malformed_ = true;
      return false;
    }
    *id = r_.U16();
    uint16_t size = r_.U16();
    if (r_.remaining() < size) {
      malformed_ = true;
      return false;
    }
    *data = r_.Bytes(size);
    return true;
  }
  bool malformed() const { return malformed_; }

 private:
  ByteReader r_;
  bool malformed_ = false;
};

// Finds the first extra block with `id`; false when there is none.
inline bool FindExtra(std::string_view extra, uint16_t id, std::string_view* data) {
  ExtraFields it(extra);
  uint16_t got;
  std::string_view d;
  while (it.Next(&got, &d)) {
    if (got == id) {
      *data = d;
      return true;
    }
  }
  return false;
}

}  // namespace zip
