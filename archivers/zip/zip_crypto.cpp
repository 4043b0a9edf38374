/*
 * Runs a byte-wise stream cipher over caller-owned buffers and obtains random bytes. Each data
 * byte is XORed with a byte derived from the keys, then its plaintext is mixed into them, so the
 * output depends on everything processed since Init. Header and data must therefore pass through
 * one cipher object, in order, and a new attempt starts with Init.
 */
#include "zip_crypto.h"

#include <array>
#include <cstdio>
#include <random>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#endif

namespace zip {
namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // For i = 0x80, seven shifts leave 1 and the eighth yields 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32Byte(uint32_t crc, uint8_t byte) { return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

void TraditionalCipher::Reset() {
  k0_ = 0x12345678u;
  k1_ = 0x23456789u;
  k2_ = 0x34567890u;
}

void TraditionalCipher::Init(std::string_view password) {
  Reset();
  for (char c : password) Update(static_cast<uint8_t>(c));
}

inline uint8_t TraditionalCipher::KeyStream() const {
  // The 16-bit mask keeps the product within 32 bits. Just after Reset, t is 0x7892 and the result
  // is 0xAB.
  uint32_t t = (k2_ | 2u) & 0xFFFFu;
  return static_cast<uint8_t>((t * (t ^ 1u)) >> 8);
}

inline void TraditionalCipher::Update(uint8_t plain) {
  // Order matters: k1_ takes the new k0_, and k2_ the new k1_.
  k0_ = Crc32Byte(k0_, plain);
  k1_ = (k1_ + (k0_ & 0xFFu)) * 134775813u + 1u;
  k2_ = Crc32Byte(k2_, static_cast<uint8_t>(k1_ >> 24));
}

uint8_t TraditionalCipher::EncryptByte(uint8_t plain) {
  uint8_t c = plain ^ KeyStream();
  Update(plain);
  return c;
}

uint8_t TraditionalCipher::DecryptByte(uint8_t cipher) {
  uint8_t p = cipher ^ KeyStream();
  // Feeds back the recovered plaintext, not the cipher byte, to stay in step with EncryptByte.
  Update(p);
  return p;
}

void TraditionalCipher::Encrypt(uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) data[i] = EncryptByte(data[i]);
}

void TraditionalCipher::Decrypt(uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) data[i] = DecryptByte(data[i]);
}

void MakeTraditionalHeader(TraditionalCipher* cipher, const uint8_t random[11], uint8_t check_byte,
                           uint8_t out[12]) {
  for (int i = 0; i < 11; ++i) out[i] = cipher->EncryptByte(random[i]);
  out[11] = cipher->EncryptByte(check_byte);
}

bool CheckTraditionalHeader(TraditionalCipher* cipher, const uint8_t header[12], uint8_t check_byte) {
  uint8_t h[12];
  for (int i = 0; i < 12; ++i) h[i] = cipher->DecryptByte(header[i]);
  return h[11] == check_byte;
}

uint8_t DecryptTraditionalHeader(TraditionalCipher* cipher, const uint8_t header[12]) {
  uint8_t last = 0;
  // Only the last byte is returned, but all twelve must be decrypted to bring the keys to the
  // start of the data.
  for (int i = 0; i < 12; ++i) last = cipher->DecryptByte(header[i]);
  return last;
}

bool RandomBytes(uint8_t* buf, size_t n) {
#ifdef _WIN32
  return BCryptGenRandom(nullptr, buf, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
#else
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    size_t got = std::fread(buf, 1, n, f);
    std::fclose(f);
    // After a short read the fallback refills the buffer from index 0.
    if (got == n) return true;
  }
  try {
    std::random_device rd;
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(rd());
    return true;
  } catch (...) {
    return false;
  }
#endif
}

}  // namespace zip
