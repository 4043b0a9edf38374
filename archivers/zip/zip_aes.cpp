/*
 * Encrypts or decrypts an entry's data piece by piece while authenticating the encrypted bytes.
 * Two versions of Impl, one on BCrypt and one on libcrypto, offer the same key setup, raw block
 * encryption and HMAC steps, and the counter mode is built on top of them once for both. Init
 * comes first, then Encrypt or Decrypt on the pieces in stream order, then Final once. An error
 * sets failed_, which stays set until the next Init, so callers can check failed() at the end.
 */
#include "zip_aes.h"

#include <cstring>
#include <vector>

#include "zip_format.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#endif

namespace zip {

#ifdef _WIN32
namespace {
// Algorithm providers are opened once and shared: BCrypt allows that across threads.
struct Providers {
  BCRYPT_ALG_HANDLE aes = nullptr;
  BCRYPT_ALG_HANDLE hmac = nullptr;
  bool ok = false;
  Providers() {
    ok = BCryptOpenAlgorithmProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0) == 0 &&
         BCryptSetProperty(aes, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_ECB,
                           sizeof(BCRYPT_CHAIN_MODE_ECB), 0) == 0 &&
         BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) == 0;
  }
};
// The local static is built on first use, and the language makes that safe when several threads
// arrive together.
Providers& GetProviders() {
  static Providers p;
  return p;
}
}  // namespace

struct AesCipher::Impl {
  BCRYPT_KEY_HANDLE key = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (key) BCryptDestroyKey(key);
    if (hash) BCryptDestroyHash(hash);
  }
  // `derived` is laid out as AES key, HMAC key, verifier: key_len, key_len and 2 bytes. A false
  // return may leave one handle open, which the destructor releases.
  bool Setup(std::string_view password, const uint8_t* salt, size_t salt_len, size_t key_len, uint8_t* derived,
             size_t derived_len) {
    Providers& p = GetProviders();
    if (!p.ok) return false;
    if (BCryptDeriveKeyPBKDF2(p.hmac, (PUCHAR)password.data(), static_cast<ULONG>(password.size()),
                              (PUCHAR)salt, static_cast<ULONG>(salt_len), 1000, derived,
                              static_cast<ULONG>(derived_len), 0) != 0)
      return false;
    if (BCryptGenerateSymmetricKey(p.aes, &key, nullptr, 0, derived, static_cast<ULONG>(key_len), 0) != 0)
      return false;
    return BCryptCreateHash(p.hmac, &hash, nullptr, 0, derived + key_len, static_cast<ULONG>(key_len), 0) == 0;
  }
  // No padding flag is passed, so n must be a multiple of 16.
  bool Ecb(const uint8_t* in, uint8_t* out, size_t n) {
    ULONG got = 0;
    return BCryptEncrypt(key, (PUCHAR)in, static_cast<ULONG>(n), nullptr, nullptr, 0, out,
                         static_cast<ULONG>(n), &got, 0) == 0 && got == n;
  }
  bool Mac(const uint8_t* data, size_t n) { return BCryptHashData(hash, (PUCHAR)data, static_cast<ULONG>(n), 0) == 0; }
  bool MacFinal(uint8_t out[20]) { return BCryptFinishHash(hash, out, 20, 0) == 0; }
};
#else
struct AesCipher::Impl {
  EVP_CIPHER_CTX* cipher = nullptr;
  EVP_MAC* mac_alg = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  ~Impl() {
    if (cipher) EVP_CIPHER_CTX_free(cipher);
    if (mac) EVP_MAC_CTX_free(mac);
    if (mac_alg) EVP_MAC_free(mac_alg);
  }
  bool Setup(std::string_view password, const uint8_t* salt, size_t salt_len, size_t key_len, uint8_t* derived,
             size_t derived_len) {
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                               static_cast<int>(salt_len), 1000, static_cast<int>(derived_len), derived) != 1)
      return false;
    // A key_len other than 16 or 24 selects AES-256, so the caller must have validated the length.
    const EVP_CIPHER* c = key_len == 16 ? EVP_aes_128_ecb() : key_len == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    cipher = EVP_CIPHER_CTX_new();
    if (!cipher || EVP_EncryptInit_ex(cipher, c, nullptr, derived, nullptr) != 1) return false;
    // Without padding, whole blocks in give exactly as many bytes out, which Ecb checks.
    EVP_CIPHER_CTX_set_padding(cipher, 0);
    mac_alg = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac_alg) return false;
    mac = EVP_MAC_CTX_new(mac_alg);
    // The parameter only points at this array, so it must live until EVP_MAC_init has read it.
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    return mac && EVP_MAC_init(mac, derived + key_len, key_len, params) == 1;
  }
  bool Ecb(const uint8_t* in, uint8_t* out, size_t n) {
    int got = 0;
    return EVP_EncryptUpdate(cipher, out, &got, in, static_cast<int>(n)) == 1 && static_cast<size_t>(got) == n;
  }
  bool Mac(const uint8_t* data, size_t n) { return EVP_MAC_update(mac, data, n) == 1; }
  bool MacFinal(uint8_t out[20]) {
    size_t len = 0;
    return EVP_MAC_final(mac, out, &len, 20) == 1 && len == 20;
  }
};
#endif

AesCipher::AesCipher() = default;
AesCipher::~AesCipher() = default;

bool AesCipher::Init(std::string_view password, const uint8_t* salt, int strength, uint8_t verifier[2]) {
  size_t key_len = AesKeyBytes(strength);
  if (!key_len) return false;
  impl_ = std::make_unique<Impl>();
  // Sized for the longest case, AES-256: two 32-byte keys and the verifier, 66 bytes.
  uint8_t derived[2 * 32 + 2];
  size_t derived_len = 2 * key_len + 2;
  bool ok = impl_->Setup(password, salt, AesSaltBytes(strength), key_len, derived, derived_len);
  if (ok) std::memcpy(verifier, derived + 2 * key_len, 2);
  std::memset(derived, 0, sizeof derived);
  std::memset(counter_, 0, sizeof counter_);
  // Marks the keystream as used up, so the first Crypt call refills it.
  stream_pos_ = sizeof stream_;
  failed_ = !ok;
  return ok;
}

void AesCipher::Refill() {
  uint8_t blocks[sizeof stream_];
  for (size_t b = 0; b < sizeof stream_; b += 16) {
    // Adds one to the little-endian counter, carrying into the next byte when one wraps to 0. It
    // runs before the copy, so the first block is 1. The 256th block, the last of the first
    // refill, turns FF 00 into 00 01.
    for (int i = 0; i < 16 && ++counter_[i] == 0; ++i) {
    }
    std::memcpy(blocks + b, counter_, 16);
  }
  if (!impl_->Ecb(blocks, stream_, sizeof stream_)) failed_ = true;
  stream_pos_ = 0;
}

// XOR with the keystream works in both directions. Unused keystream is kept between calls, so
// pieces may have any size: 5000 bytes take 4096, refill, take 904 and leave stream_pos_ at 904.
void AesCipher::Crypt(uint8_t* data, size_t n) {
  while (n) {
    if (stream_pos_ == sizeof stream_) Refill();
    size_t take = std::min(n, sizeof stream_ - stream_pos_);
    for (size_t i = 0; i < take; ++i) data[i] ^= stream_[stream_pos_ + i];
    stream_pos_ += take;
    data += take;
    n -= take;
  }
}

void AesCipher::Decrypt(uint8_t* data, size_t n) {
  if (failed_ || !impl_) {
    failed_ = true;
    return;
  }
  // The HMAC covers the encrypted bytes, so it must read them before Crypt overwrites them in
  // place.
  if (!impl_->Mac(data, n)) failed_ = true;
  Crypt(data, n);
}

void AesCipher::Encrypt(uint8_t* data, size_t n) {
  if (failed_ || !impl_) {
    failed_ = true;
    return;
  }
  Crypt(data, n);
  // Here the encrypted bytes exist only after Crypt, hence the opposite order to Decrypt.
  if (!impl_->Mac(data, n)) failed_ = true;
}

// Finishes the HMAC, so no more data may follow without a new Init. A failure shows only in
// failed(), as the code is written either way.
void AesCipher::Final(uint8_t code[10]) {
  uint8_t full[20] = {};
  if (failed_ || !impl_ || !impl_->MacFinal(full)) failed_ = true;
  std::memcpy(code, full, 10);
}

}  // namespace zip
