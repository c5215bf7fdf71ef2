// Login signature and the authenticated cipher that protects texts the core keeps outside its
// memory (remembered credentials, tokens in the shared segment), plus the codecs they rest on.
// Every routine is stateless and safe on any number of threads; on failure the text is empty.
#pragma once

#include <string>
#include <string_view>

#include "core/util/result.h"

namespace quillon::util {

// Signs SHA-256(message) with ECDSA on P-256. `secret` is padded standard Base64 of the private
// scalar (big-endian, leading zeros allowed); a scalar of 0 or at least the group order is refused.
// Every call draws a fresh nonce, so two signatures of one message differ. Returns the DER
// SEQUENCE { r, s } as lower-case hex.
Result<std::string> CreateSHA256withECDSASignature(const std::string& secret, std::string_view message);

// The error CreateSHA256withECDSASignature would fail with for `secret` before signing (the
// decoder's or the range check's), or nothing. Neither quotes the secret.
Err CheckSigningSecret(const std::string& secret);

// AES-GCM with a random 12-byte nonce and no additional data; the key's length (16, 24 or 32
// bytes, given as hex of either case) picks AES-128/192/256. Returns lower-case hex of
// nonce | ciphertext | 16-byte tag.
Result<std::string> EncryptAES256(std::string_view plain, std::string_view keyHex);

// Opens a text made by EncryptAES256 (hex of either case). Anything that cannot be authentic,
// including a text shorter than nonce and tag, fails with the authentication error.
Result<std::string> DecryptAES256(std::string_view hexText, std::string_view keyHex);

// Overwrites a text that held a secret, its spare capacity included, before its memory goes
// back to the allocator.
void Wipe(std::string& text);

// Lower-case hex, two digits per byte.
std::string EncodeHex(std::string_view bytes);

// Hex digits of either case, even count, nothing else.
Result<std::string> DecodeHex(std::string_view text);

// Standard alphabet only, length a multiple of 4, "=" padding required and only at the end.
// Our own because OpenSSL's decoder is lenient (it skips whitespace, for one).
Result<std::string> DecodeBase64(std::string_view text);

// Drains this thread's OpenSSL error queue into one text: "<step>: <first reason>".
// The only place that reads OpenSSL's error codes.
std::string OpenSSLErrorText(std::string_view step);

}  // namespace quillon::util
