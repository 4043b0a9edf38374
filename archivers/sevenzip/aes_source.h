// 7z's AES-256 coder, decoding: CBC over the packed bytes with a key made from the password by
// SHA-256 rounds (2^n of salt, password in UTF-16LE and a counter). Crypto from the system: BCrypt
// on Windows, OpenSSL's libcrypto elsewhere; the rounds by arc::Sha256.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archivers/common/byte_source.h"

namespace sevenzip {

struct AesParams {
  unsigned cycles_power = 0;  // 2^n rounds; 63: the key is salt and password themselves
  std::string salt;           // up to 16 bytes
  uint8_t iv[16] = {};
};

// Reads the coder's properties; false when they are malformed.
bool ParseAesProps(const uint8_t* props, size_t size, AesParams* out);

// The key for a password given in UTF-8. false when the rounds are more than a job should spend
// (above 2^24) — the caller reports that as unsupported.
bool DeriveAesKey(const AesParams& params, std::string_view password_utf8, std::array<uint8_t, 32>* key);

// nullptr when the system's crypto fails.
std::unique_ptr<arc::ByteSource> MakeAesSource(arc::ByteSource* in, const std::array<uint8_t, 32>& key,
                                               const uint8_t iv[16]);

}  // namespace sevenzip
