/*
 * Turns coder properties and a password into a key, then decrypts AES-256 in CBC mode as the data
 * is pulled. ParseAesProps supplies the salt, round exponent and IV; DeriveAesKey mixes the salt
 * and password; MakeAesSource hands key and IV to a source that reads ciphertext from `in`. That
 * source gathers input in buf_ until it has whole blocks, and the cipher's chaining state runs
 * from one Decrypt to the next, so the blocks have to go through in stream order.
 */
#include "archivers/sevenzip/aes_source.h"

#include <cstring>
#include <vector>

#include "archivers/common/errors.h"
#include "archivers/common/sha256.h"
#include "archivers/sevenzip/sz_text.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace sevenzip {

bool ParseAesProps(const uint8_t* p, size_t size, AesParams* out) {
  *out = AesParams();
  if (size < 1) return false;
  const uint8_t b0 = p[0];
  out->cycles_power = b0 & 0x3F;
  if ((b0 & 0xC0) == 0) return size == 1;
  if (size < 2) return false;
  const uint8_t b1 = p[1];
  // Each length is a flag bit of b0 plus a nibble of b1, so at most 16, which fits out->iv. With
  // b0 = 0x53 and b1 = 0x07 the salt is 0 bytes, the IV 1 + 7 = 8, and size must be 10.
  const size_t salt = ((b0 >> 7) & 1) + (b1 >> 4), iv = ((b0 >> 6) & 1) + (b1 & 0x0F);
  if (size != 2 + salt + iv) return false;
  out->salt.assign(reinterpret_cast<const char*>(p + 2), salt);
  // A shorter IV keeps the zeros from the reset of *out in its tail.
  std::memcpy(out->iv, p + 2 + salt, iv);
  return true;
}

bool DeriveAesKey(const AesParams& params, std::string_view password_utf8, std::array<uint8_t, 32>* key) {
  const std::string pw = Utf8ToUtf16Le(password_utf8);
  key->fill(0);
  if (params.cycles_power == 0x3F) {
    std::string raw = params.salt + pw;
    // Longer input is cut at 32 bytes; shorter input leaves the zeros filled in above.
    std::memcpy(key->data(), raw.data(), std::min<size_t>(raw.size(), 32));
    return true;
  }
  if (params.cycles_power > 24) return false;
  arc::Sha256 sha;
  // One buffer per round: salt, password, counter (its low bytes change, the rest stay 0).
  std::string round = params.salt + pw + std::string(8, '\0');
  uint8_t* counter = reinterpret_cast<uint8_t*>(round.data()) + round.size() - 8;
  const uint64_t rounds = 1ull << params.cycles_power;
  for (uint64_t r = 0; r < rounds; ++r) {
    // Little-endian: round 0x0102 gives the bytes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) counter[i] = static_cast<uint8_t>(r >> (8 * i));
    sha.Update(round.data(), round.size());
  }
  *key = sha.Final();
  return true;
}

namespace {

class AesSource : public arc::ByteSource {
 public:
  explicit AesSource(arc::ByteSource* in) : in_(in), buf_(kBuf) {}
  ~AesSource() override {
#ifdef _WIN32
    // The handles stay null until Init creates them, so this also cleans up after an Init that
    // failed halfway.
    if (key_) BCryptDestroyKey(key_);
    if (alg_) BCryptCloseAlgorithmProvider(alg_, 0);
#else
    if (ctx_) EVP_CIPHER_CTX_free(ctx_);
#endif
  }
  bool Init(const std::array<uint8_t, 32>& key, const uint8_t iv[16]) {
    std::memcpy(iv_, iv, 16);
#ifdef _WIN32
    return BCryptOpenAlgorithmProvider(&alg_, BCRYPT_AES_ALGORITHM, nullptr, 0) == 0 &&
           BCryptSetProperty(alg_, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_CBC,
                             sizeof(BCRYPT_CHAIN_MODE_CBC), 0) == 0 &&
           BCryptGenerateSymmetricKey(alg_, &key_, nullptr, 0, (PUCHAR)key.data(), 32, 0) == 0;
#else
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_ || EVP_DecryptInit_ex(ctx_, EVP_aes_256_cbc(), nullptr, key.data(), iv_) != 1) return false;
    // With padding on, OpenSSL would hold back the last block and Decrypt's check that got equals
    // n would fail.
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    return true;
#endif
  }
  size_t Read(void* data, size_t size) override {
    if (error_) return 0;
    // Whole blocks only: what is short of a block waits for the next read.
    while (have_ < 16) {
      // have_ is under 16 here, so the request is never empty and 0 can only mean the end or an
      // error.
      const size_t n = in_->Read(buf_.data() + have_, kBuf - have_);
      if (n == 0) {
        if (in_->Error()) return Fail(in_->Error());
        if (have_ != 0) return Fail(arc::kErrDamaged);  // not a whole number of blocks
        return 0;
      }
      have_ += n;
    }
    // Rounds down to whole blocks: size 100 with 50 bytes buffered gives 48, and Consume moves the
    // other 2 to the front.
    size_t n = std::min(size, have_) & ~static_cast<size_t>(15);
    if (n == 0) {
      // A caller asking for less than a block: decrypt one into the spare buffer.
      if (!Decrypt(buf_.data(), 16, block_)) return Fail(arc::kErrInternal);
      Consume(16);
      spare_ = 16;
      spare_pos_ = 0;
    } else {
      if (!Decrypt(buf_.data(), n, static_cast<uint8_t*>(data))) return Fail(arc::kErrInternal);
      Consume(n);
      return n;
    }
    const size_t k = std::min(size, spare_ - spare_pos_);
    std::memcpy(data, block_ + spare_pos_, k);
    spare_pos_ += k;
    return k;
  }
  int Error() const override { return error_; }

 private:
  bool Decrypt(const uint8_t* in, size_t n, uint8_t* out) {
#ifdef _WIN32
    ULONG got = 0;
    return BCryptDecrypt(key_, (PUCHAR)in, static_cast<ULONG>(n), nullptr, iv_, 16, out, static_cast<ULONG>(n), &got,
                         0) == 0 &&
           got == n;
#else
    int got = 0;
    return EVP_DecryptUpdate(ctx_, out, &got, in, static_cast<int>(n)) == 1 && static_cast<size_t>(got) == n;
#endif
  }
  void Consume(size_t n) {
    std::memmove(buf_.data(), buf_.data() + n, have_ - n);
    have_ -= n;
  }
  size_t Fail(int code) {
    error_ = code;
    return 0;
  }
  static constexpr size_t kBuf = 64 * 1024;
  arc::ByteSource* in_;
  std::vector<uint8_t> buf_;
  size_t have_ = 0;
  uint8_t block_[16];
  size_t spare_ = 0, spare_pos_ = 0;
  uint8_t iv_[16];
  int error_ = 0;
#ifdef _WIN32
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
#else
  EVP_CIPHER_CTX* ctx_ = nullptr;
#endif
};

}  // namespace

std::unique_ptr<arc::ByteSource> MakeAesSource(arc::ByteSource* in, const std::array<uint8_t, 32>& key,
                                               const uint8_t iv[16]) {
  auto s = std::make_unique<AesSource>(in);
  if (!s->Init(key, iv)) return nullptr;
  return s;
}

}  // namespace sevenzip
