// WinZip AES encryption of ZIP entries: keys from PBKDF2-HMAC-SHA1 (1000 rounds) over a per-entry
// salt, AES in counter mode with a little-endian block counter starting at 1, and an HMAC-SHA1 over
// the encrypted data of which the first 10 bytes follow the data. The entry's data is
// salt | 2-byte password verifier | encrypted data | 10-byte authentication code.
// The primitives come from the system: BCrypt on Windows, libcrypto elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zip {

class AesCipher {
 public:
  AesCipher();
  ~AesCipher();
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  // Derives the keys for strength 1, 2 or 3 (AES-128, -192, -256) from the password and the salt
  // (AesSaltBytes(strength) bytes) and writes the 2-byte password verifier. False when the
  // strength is wrong or the system's crypto failed.
  bool Init(std::string_view password, const uint8_t* salt, int strength, uint8_t verifier[2]);
  // Reading: authenticates then decrypts in place. Writing: encrypts in place then authenticates.
  void Decrypt(uint8_t* data, size_t n);
  void Encrypt(uint8_t* data, size_t n);
  // The authentication code of everything passed so far (first 10 bytes of the HMAC).
  void Final(uint8_t code[10]);
  bool failed() const { return failed_; }

 private:
  void Crypt(uint8_t* data, size_t n);
  void Refill();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint8_t counter_[16] = {};
  uint8_t stream_[4096] = {};
  size_t stream_pos_ = sizeof(stream_);
  bool failed_ = false;
};

}  // namespace zip
