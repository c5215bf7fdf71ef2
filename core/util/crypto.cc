/*
 * Signs messages with ECDSA and seals texts with AES-GCM through OpenSSL, taking and returning
 * binary values as hex or Base64. A signing secret goes through DecodeBase64 and PrivateScalar to
 * an EVP key, and the DER signature leaves as hex. Encryption fills one buffer with nonce, body
 * and tag, which decryption takes apart by the same sizes. What the routines share is the thread's
 * OpenSSL error queue: signing, encryption and decryption clear it on entry, so that
 * OpenSSLErrorText reports a failure of the current call.
 */
#include "core/util/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <tuple>

namespace quillon::util {
namespace {

// Threads of the stream and HTTP clients may still use OpenSSL while the process exits; OpenSSL's
// own clean-up at exit would free its locks under them. Asked at load, before anything else
// initialises OpenSSL.
[[maybe_unused]] const bool kOpenSSLKeptAtExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const { Free(p); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX_free>>;
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, FreeWith<BN_clear_free>>;
using EcGroupPtr = std::unique_ptr<EC_GROUP, FreeWith<EC_GROUP_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, FreeWith<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, FreeWith<OSSL_PARAM_free>>;

// Both sizes fix the layout of sealed texts; changing one makes texts sealed before unreadable.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Used for a text that is too short and for a failed tag alike, so a caller cannot tell them
// apart.
constexpr const char* kAuthenticationError = "aes-gcm: message authentication failed";

// Key bytes and deciphered texts are wiped before their memory is released.
struct Wiped {
  std::string bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// A default string_view has a null data pointer; an empty text gets the address of a real byte
// instead.
const unsigned char* Bytes(std::string_view s) {
  static const unsigned char kNone = 0;
  return s.empty() ? &kNone : reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '=' yields -1 like any foreign character; DecodeBase64 handles padding itself.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The size counts decoded bytes, so 64 hex digits pick AES-256. The ciphers returned belong to
// OpenSSL and are not freed.
Result<const EVP_CIPHER*> GcmForKey(size_t keySize) {
  switch (keySize) {
    case 16: return {EVP_aes_128_gcm(), std::nullopt};
    case 24: return {EVP_aes_192_gcm(), std::nullopt};
    case 32: return {EVP_aes_256_gcm(), std::nullopt};
  }
  return {nullptr, Fail("aes: invalid key size " + std::to_string(keySize) +
                        " bytes (want 16, 24 or 32)")};
}

// EVP update calls take an int length; longer texts go through in slices.
template <class Update>
bool UpdateInSlices(Update update, const unsigned char* in, size_t size, unsigned char* out) {
  // 2^30 fits an int. A text of 2.5 GiB takes three updates of 1, 1 and 0.5 GiB, and an empty one
  // none.
  constexpr size_t kSlice = size_t{1} << 30;
  while (size > 0) {
    const size_t n = size < kSlice ? size : kSlice;
    int written = 0;
    // GCM puts out as many bytes as it takes in, so a different count is a failure, and both
    // pointers can advance by n.
    if (update(out, &written, in, static_cast<int>(n)) != 1 || static_cast<size_t>(written) != n) {
      return false;
    }
    in += n;
    out += n;
    size -= n;
  }
  return true;
}

// The private scalar that a secret holds, or the decoder's or the range check's error.
Result<BignumPtr> PrivateScalar(const std::string& secret) {
  ERR_clear_error();
  Wiped scalar;
  Err err;
  std::tie(scalar.bytes, err) = DecodeBase64(secret);
  if (err) return {nullptr, err};
  // BN_secure_new uses OpenSSL's secure heap where one is set up, and BignumPtr clears the number
  // when freeing it.
  BignumPtr d(BN_secure_new());
  // Reads big-endian, so leading zero bytes change nothing. An empty secret becomes 0 and fails
  // the range check below.
  if (!d || BN_bin2bn(Bytes(scalar.bytes), static_cast<int>(scalar.bytes.size()), d.get()) ==
                nullptr) {
    return {nullptr, Fail(OpenSSLErrorText("ecdsa: reading private key"))};
  }
  EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  if (!group) return {nullptr, Fail(OpenSSLErrorText("ecdsa: loading P-256"))};
  // OpenSSL would sign with such a scalar, producing a signature no public key verifies.
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    return {nullptr, Fail("ecdsa: private key out of range for P-256")};
  }
  return {std::move(d), std::nullopt};
}

Result<EvpPkeyPtr> P256PrivateKey(const BIGNUM* d) {
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  // Only the group and the private scalar are given, since signing needs no public point. The
  // builder refers to d until OSSL_PARAM_BLD_to_param copies it.
  if (!bld ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d) != 1) {
    return {nullptr, Fail(OpenSSLErrorText("ecdsa: building key"))};
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    return {nullptr, Fail(OpenSSLErrorText("ecdsa: building key"))};
  }
  return {EvpPkeyPtr(raw), std::nullopt};
}

}  // namespace

std::string OpenSSLErrorText(std::string_view step) {
  std::string text(step);
  // The first entry is the root cause; the rest are callers that wrapped it.
  unsigned long first = ERR_get_error();
  if (first == 0) {
    text += ": failed";
  } else {
    std::array<char, 256> buf{};
    const char* reason = ERR_reason_error_string(first);
    if (reason == nullptr) {
      ERR_error_string_n(first, buf.data(), buf.size());
      reason = buf.data();
    }
    text += ": ";
    text += reason;
  }
  // Drops the remaining entries, so the next failure on this thread does not report them.
  ERR_clear_error();
  return text;
}

// Afterwards the text is as long as its capacity and holds only overwritten bytes; it is not
// empty.
void Wipe(std::string& text) {
  text.resize(text.capacity());  // zeros into the spare capacity, without reallocating
  OPENSSL_cleanse(text.data(), text.size());
}

std::string EncodeHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, because a negative char would index before the table. 0xAF gives "af".
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0x0f];
  }
  return out;
}

Result<std::string> DecodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return {"", Fail("hex: odd length")};
  std::string out(text.size() / 2, '\0');
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // The digits may be those of a key, so what was decoded is wiped before the error returns.
      OPENSSL_cleanse(out.data(), out.size());
      return {"", Fail("hex: invalid character at offset " + std::to_string(hi < 0 ? i : i + 1))};
    }
    // "4d" gives 4 << 4 | 13 = 77.
    out[i / 2] = static_cast<char>(hi << 4 | lo);
  }
  return {std::move(out), std::nullopt};
}

Result<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return {"", Fail("base64: length " + std::to_string(text.size()) + " is not a multiple of 4")};
  }
  size_t padding = 0;
  // The length is a multiple of 4 here, so a text that is not empty has a second-last character.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    const size_t digits = last ? 4 - padding : 4;
    uint32_t bits = 0;
    for (size_t k = 0; k < 4; ++k) {
      const size_t at = group + k;
      int v = 0;
      // Padded places add zero bits. An '=' elsewhere reaches Base64Value and fails, so "===="
      // stops at offset 0.
      if (k < digits) {
        v = Base64Value(text[at]);
        if (v < 0) {
          OPENSSL_cleanse(out.data(), out.size());
          const char* what = text[at] == '=' ? "misplaced padding" : "illegal character";
          return {"", Fail(std::string("base64: ") + what + " at offset " + std::to_string(at))};
        }
      }
      bits = bits << 6 | static_cast<uint32_t>(v);
    }
    // Four digits make 24 bits, three bytes. "TWFu" is 19, 22, 5, 46 and gives 4d 61 6e; "TQ=="
    // has two digits and gives only 4d.
    out.push_back(static_cast<char>(bits >> 16));
    if (digits > 2) out.push_back(static_cast<char>(bits >> 8 & 0xff));
    if (digits > 3) out.push_back(static_cast<char>(bits & 0xff));
  }
  return {std::move(out), std::nullopt};
}

// Runs the same decoding and range check as signing does, then frees the scalar without building a
// key.
Err CheckSigningSecret(const std::string& secret) { return PrivateScalar(secret).second; }

Result<std::string> CreateSHA256withECDSASignature(const std::string& secret, std::string_view message) {
  auto [d, scalarErr] = PrivateScalar(secret);
  if (scalarErr) return {"", scalarErr};
  auto [key, keyErr] = P256PrivateKey(d.get());
  if (keyErr) return {"", keyErr};

  EvpMdCtxPtr md(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) {
    return {"", Fail(OpenSSLErrorText("ecdsa: preparing signature"))};
  }
#ifdef OSSL_SIGNATURE_PARAM_NONCE_TYPE
  // Newer OpenSSL can sign deterministically; the login needs a fresh random nonce every time.
  unsigned int randomNonce = 0;
  const OSSL_PARAM nonceType[] = {
      OSSL_PARAM_construct_uint(OSSL_SIGNATURE_PARAM_NONCE_TYPE, &randomNonce), OSSL_PARAM_END};
  if (EVP_PKEY_CTX_set_params(pctx, nonceType) != 1) {
    return {"", Fail(OpenSSLErrorText("ecdsa: preparing signature"))};
  }
#endif
  size_t size = 0;
  // With no buffer this call only reports the largest possible size.
  if (EVP_DigestSign(md.get(), nullptr, &size, Bytes(message), message.size()) != 1) {
    return {"", Fail(OpenSSLErrorText("ecdsa: signing"))};
  }
  std::string der(size, '\0');
  if (EVP_DigestSign(md.get(), Bytes(der), &size, Bytes(message), message.size()) != 1) {
    return {"", Fail(OpenSSLErrorText("ecdsa: signing"))};
  }
  // DER integers vary in length, so a signature can be shorter than that bound; the unused bytes
  // are cut before encoding.
  der.resize(size);
  return {EncodeHex(der), std::nullopt};
}

Result<std::string> EncryptAES256(std::string_view plain, std::string_view keyHex) {
  ERR_clear_error();
  Wiped key;
  Err err;
  std::tie(key.bytes, err) = DecodeHex(keyHex);
  if (err) return {"", err};
  auto [cipher, sizeErr] = GcmForKey(key.bytes.size());
  if (sizeErr) return {"", sizeErr};

  // For 5 bytes of text the buffer has 33: nonce at 0, body at 12, tag at 17.
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  unsigned char* nonce = Bytes(sealed);
  unsigned char* body = nonce + kNonceSize;
  unsigned char* tag = body + plain.size();
  // New for each call: GCM loses its protection when a nonce repeats under one key.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
    return {"", Fail(OpenSSLErrorText("random source"))};
  }
  EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int finalSize = 0;
  // The order matters: the cipher first, then the nonce length, then key and nonce, which is read
  // at that length. The tag exists only after EVP_EncryptFinal_ex, which adds no bytes itself in
  // GCM.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key.bytes), nonce) != 1 ||
      !UpdateInSlices(
          [&](unsigned char* out, int* n, const unsigned char* in, int inSize) {
            return EVP_EncryptUpdate(ctx.get(), out, n, in, inSize);
          },
          Bytes(plain), plain.size(), body) ||
      EVP_EncryptFinal_ex(ctx.get(), tag, &finalSize) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
    return {"", Fail(OpenSSLErrorText("aes-gcm: enciphering"))};
  }
  return {EncodeHex(sealed), std::nullopt};
}

Result<std::string> DecryptAES256(std::string_view hexText, std::string_view keyHex) {
  ERR_clear_error();
  Wiped key;
  Err err;
  std::tie(key.bytes, err) = DecodeHex(keyHex);
  if (err) return {"", err};
  auto [sealed, textErr] = DecodeHex(hexText);
  if (textErr) return {"", textErr};
  auto [cipher, sizeErr] = GcmForKey(key.bytes.size());
  if (sizeErr) return {"", sizeErr};
  // Checked before the subtraction below, which would wrap around for fewer than 28 bytes.
  if (sealed.size() < kNonceSize + kTagSize) return {"", Fail(kAuthenticationError)};

  const size_t bodySize = sealed.size() - kNonceSize - kTagSize;
  unsigned char* nonce = Bytes(sealed);
  unsigned char* body = nonce + kNonceSize;
  unsigned char* tag = body + bodySize;
  // The updates write plain text before the tag has been checked, so it stays in this buffer,
  // which is wiped on success and failure alike.
  Wiped plain;
  plain.bytes.resize(bodySize);
  EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // The expected tag has to be set before EVP_DecryptFinal_ex, which compares it.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key.bytes), nonce) != 1 ||
      !UpdateInSlices(
          [&](unsigned char* out, int* n, const unsigned char* in, int inSize) {
            return EVP_DecryptUpdate(ctx.get(), out, n, in, inSize);
          },
          body, bodySize, Bytes(plain.bytes)) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1) {
    return {"", Fail(OpenSSLErrorText("aes-gcm: deciphering"))};
  }
  int finalSize = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), Bytes(plain.bytes) + bodySize, &finalSize) != 1) {
    ERR_clear_error();
    return {"", Fail(kAuthenticationError)};
  }
  // A copy leaves; the original is wiped here, and the caller answers for the copy.
  return {std::string(plain.bytes), std::nullopt};
}

}  // namespace quillon::util
