// Traditional PKWARE encryption ("ZipCrypto"): three 32-bit keys driven by the password and the
// plaintext, a 12-byte encryption header in front of each entry's data. Weak by today's measure, but
// what every ZIP tool reads; the writer uses it for -P, the reader for archives made with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zip {

// One byte of the CRC-32 (polynomial 0xEDB88320) update, as the key schedule uses it.
uint32_t Crc32Byte(uint32_t crc, uint8_t byte);

class TraditionalCipher {
 public:
  TraditionalCipher() { Reset(); }
  // Starts the key schedule over with `password` (its bytes as they stand: the caller converts).
  explicit TraditionalCipher(std::string_view password) { Init(password); }
  void Init(std::string_view password);

  void Encrypt(uint8_t* data, size_t n);
  void Decrypt(uint8_t* data, size_t n);
  uint8_t EncryptByte(uint8_t plain);
  uint8_t DecryptByte(uint8_t cipher);

 private:
  void Reset();
  uint8_t KeyStream() const;
  void Update(uint8_t plain);
  uint32_t k0_, k1_, k2_;
};

// The byte a reader checks in the last position of the decrypted header: the high byte of the CRC,
// or, for an entry written with a data descriptor (flag bit 3), the high byte of the DOS time.
inline uint8_t TraditionalCheckByte(uint16_t flags, uint32_t crc, uint16_t dos_time) {
  return (flags & 0x0008) ? static_cast<uint8_t>(dos_time >> 8) : static_cast<uint8_t>(crc >> 24);
}

// Writer side: builds the encrypted 12-byte header into out[12] from 11 bytes of `random` (the caller
// supplies them, see RandomBytes) and the check byte, leaving `cipher` ready to encrypt the data.
void MakeTraditionalHeader(TraditionalCipher* cipher, const uint8_t random[11], uint8_t check_byte,
                           uint8_t out[12]);

// Reader side: decrypts the 12-byte header with `cipher` (initialised with the password) and tells
// whether its last byte matches. A match means "probably the right password" (1 in 256 wrong ones
// pass too; the CRC of the data settles it).
bool CheckTraditionalHeader(TraditionalCipher* cipher, const uint8_t header[12], uint8_t check_byte);
// The same, giving the decrypted last byte (writers differ in which check byte they store when a data
// descriptor is used, so a reader may accept more than one).
uint8_t DecryptTraditionalHeader(TraditionalCipher* cipher, const uint8_t header[12]);

// Fills buf with bytes from the system's random source (BCryptGenRandom on Windows, /dev/urandom or
// std::random_device elsewhere). False when no source answered.
bool RandomBytes(uint8_t* buf, size_t n);

}  // namespace zip
