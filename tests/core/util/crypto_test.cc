/*
 * Checks the hex and Base64 decoders, the AES encryption and the ECDSA signatures, both on their
 * own and against a Python program that serves as an independent peer. RunPeer starts that program
 * and collects its output; the helpers above the tests turn the output into keys or verdicts, one
 * per line. Binary data goes to the peer as hex. Ciphertexts and signatures differ on each call,
 * so the tests check round trips, shapes and the peer's answers, not fixed outputs. The peer needs
 * an interpreter with the cryptography package, which environment variables can select.
 */
#include "core/util/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. RunPeer hands it to the child, which thus inherits
// the whole environment.
extern char** environ;

namespace quillon::util {
namespace {

using namespace std::string_literals;

// Keys are given in hex, two digits per byte: 32, 48 and 64 digits make keys of 16, 24 and 32
// bytes.
const std::string kKey128 = "000102030405060708090a0b0c0d0e0f";
const std::string kKey192 = "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677";
const std::string kKey256 = "5d0e2b7c1f9a4e63b8d15c2a7e0f94b6d3a18c5e72f0b49d6e1a3c8b5f207d94";
// Has the right length and differs from kKey256 in its first two bytes only.
const std::string kOtherKey256 = "7d94" + kKey256.substr(4);

// x and y of the P-256 base point: the public key of the scalar 1.
const std::string kGeneratorPoint =
    "04"
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
// A private scalar must lie between 1 and this number minus 1.
const std::string kGroupOrderHex =
    "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

// The s suffix matters for the text with the NUL inside: a plain literal would end there and lose
// the bytes behind it.
const std::vector<std::string> kPlains = {
    ""s,
    "x"s,
    "app-identifier.login-parameter.1700000000000"s,
    "Tiếng Việt – ユニコード"s,
    "nul\0inside\xff\x80"s,
    std::string(1000, 'q'),
};

std::string Base64(std::string_view bytes) {
  // Every started group of three bytes gives four characters, and EVP_EncodeBlock also writes a
  // closing NUL. 32 bytes need 4 * 11 + 1 = 45; the returned count of 44 leaves the NUL out, and
  // the resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Unhex(std::string_view hex) {
  auto [bytes, err] = DecodeHex(hex);
  // The message is only evaluated when the expectation fails, which is when err holds a text to
  // dereference.
  EXPECT_FALSE(err) << *err;
  return bytes;
}

// Every digit replaced by another one, one position at a time.
std::vector<std::string> OneDigitChanged(const std::string& hex) {
  std::vector<std::string> out;
  for (size_t i = 0; i < hex.size(); ++i) {
    std::string changed = hex;
    // A '0' becomes '1' and everything else becomes '0', so the new digit always differs from the
    // old one and is still valid hex. The decoder accepts it, and the failure has to come from
    // authentication.
    changed[i] = hex[i] == '0' ? '1' : '0';
    out.push_back(std::move(changed));
  }
  return out;
}

// An empty string passes as well.
bool IsLowerHex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The newline at the end of the output adds no extra line, but an empty line in between is kept.
// The peer's answer for an empty plain text is such a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// --- The Python peer -------------------------------------------------------------------------

std::filesystem::path SourceDir() {
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("QUILLON_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  // Four steps up lead from tests/core/util/crypto_test.cc through util, core and tests to the
  // source root. If the compiler was given a relative path, the result depends on the working
  // directory; the variable above avoids that.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

std::string Python() {
  const char* python = std::getenv("QUILLON_PYTHON");
  // A bare name is enough, because posix_spawnp searches PATH.
  return python != nullptr && *python != '\0' ? python : "python3";
}

struct PeerRun {
  int status = -1;  // exit code; -1 when the peer could not be started
  std::string out;
};

// Runs the peer with a plain argv (no shell), capturing stdout; stderr passes through.
PeerRun RunPeer(const std::vector<std::string>& args) {
  std::vector<std::string> words = {Python(), (SourceDir() / "tests/interop/crypto_peer.py").string()};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings of words, so words must not change or go away before the spawn.
  // The null pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  PeerRun run;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child. The copy made by dup2 does not inherit
  // the flag, so the child keeps the pipe as its stdout only.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    run.out = "pipe: "s + std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to be closed before reading. While it is open, read would never
  // report the end of the output.
  close(fds[1]);
  // posix_spawnp returns the error number itself, so the message uses rc and not errno.
  if (rc != 0) {
    close(fds[0]);
    run.out = "cannot start " + words[0] + ": " + std::strerror(rc) +
              " (set QUILLON_PYTHON to an interpreter with the cryptography package)";
    return run;
  }
  char buf[4096];
  // The output is drained before waitpid. A peer that filled the pipe would block on writing and
  // never exit if the parent waited first. A read interrupted by a signal is tried again.
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      run.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A peer ended by a signal is reported as 128 plus the signal number, for example 137 for signal
  // 9.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct PeerKey {
  std::string secret;  // Base64; never printed
  std::string publicPoint;
};

// The key pair comes from the peer, so the core's reading of the secret is checked against an
// independent derivation of its public key.
PeerKey PeerKeyPair(bool leadingZero) {
  std::vector<std::string> args = {"keygen"};
  if (leadingZero) args.push_back("--leading-zero");
  PeerRun run = RunPeer(args);
  PeerKey key;
  const std::vector<std::string> lines = Lines(run.out);
  // With any other number of lines both fields stay empty and the size checks below fail. Those
  // checks do not stop the calling test, so callers must look at HasFailure before they use the
  // key.
  if (lines.size() == 2) {
    key.secret = lines[0];
    key.publicPoint = lines[1];
  }
  EXPECT_EQ(run.status, 0) << "keygen failed";  // its output holds the secret: not shown
  // 44 Base64 characters hold 32 bytes. The public point has 65 bytes, the 04 prefix and two
  // coordinates of 32 bytes each, which makes 130 hex digits.
  EXPECT_EQ(key.secret.size(), 44u) << "keygen gave no secret";
  EXPECT_EQ(key.publicPoint.size(), 130u) << "keygen gave no public key";
  return key;
}

struct Signed {
  std::string message;
  std::string signature;
};

// The peer's verdict per signature: "valid", "invalid", "not DER" or "not canonical DER".
std::vector<std::string> PeerVerdicts(const std::string& publicPoint, const std::vector<Signed>& items) {
  std::vector<std::string> args = {"verify", publicPoint};
  for (const auto& item : items) {
    // Messages may contain NUL, which would end a command-line argument, so they are passed as
    // hex.
    args.push_back(EncodeHex(item.message));
    args.push_back(item.signature);
  }
  PeerRun run = RunPeer(args);
  // Only a peer that did not start is reported here. One that stops early returns too few lines
  // and fails the caller's comparison.
  EXPECT_NE(run.status, -1) << run.out;
  return Lines(run.out);
}

// --- Codecs ----------------------------------------------------------------------------------

TEST(CryptoHexTest, EncodesLowerCase) {
  EXPECT_EQ(EncodeHex(""), "");
  EXPECT_EQ(EncodeHex("\x00\xff\x10\xabz"s), "00ff10ab7a");
}

TEST(CryptoHexTest, DecodeTable) {
  struct Case {
    std::string text;
    std::string bytes;
    bool ok;
  };
  // Both cases of digits are accepted, even mixed, but neither spaces nor a prefix. The last row
  // splits its literal so that the zero digit is not read as part of the octal escape.
  const std::vector<Case> cases = {
      {"", "", true},
      {"00ff10ab7a", "\x00\xff\x10\xabz"s, true},
      {"00FF10AB7A", "\x00\xff\x10\xabz"s, true},
      {"00fF10aB7a", "\x00\xff\x10\xabz"s, true},
      {"abc", "", false},
      {"0g", "", false},
      {"g0", "", false},
      {" 00", "", false},
      {"00 ", "", false},
      {"0x00", "", false},
      {std::string("\0" "0", 2), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    auto [bytes, err] = DecodeHex(c.text);
    // A failed decode returns no bytes, not those decoded up to the bad digit.
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(!err.has_value(), c.ok) << err.value_or("");
    if (err) {
      EXPECT_NE(err->find("hex"), std::string::npos) << *err;
    }
  }
}

TEST(CryptoBase64Test, DecodeTable) {
  struct Case {
    std::string text;
    std::string bytes;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"Zg==", "f", true},
      {"Zm8=", "fo", true},
      {"Zm9v", "foo", true},
      {"Zm9vYg==", "foob", true},
      {"+/+/", "\xfb\xff\xbf", true},
      {"AAAA", "\0\0\0"s, true},
      {"Zg", "", false},          // padding left out
      {"Zg=", "", false},         // padding cut short
      {"Zm9vYg", "", false},
      {"Zg==Zg==", "", false},    // padding before the end
      {"Z===", "", false},
      {"====", "", false},
      {"Z=g=", "", false},
      {"Zm-_", "", false},        // URL-safe alphabet
      {"Zm9v\nYg==", "", false},  // line breaks are not skipped
      {"Zm9 vYg==", "", false},
      {"Zm9v\0\0\0\0"s, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    auto [bytes, err] = DecodeBase64(c.text);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(!err.has_value(), c.ok) << err.value_or("");
    if (err) {
      EXPECT_NE(err->find("base64"), std::string::npos) << *err;
    }
  }
}

// The text grows by one byte per round, from 0 to 299, so each padding length occurs many times.
// The factor 37 is odd, so any 256 consecutive rounds append every byte value once.
TEST(CryptoBase64Test, AgreesWithOpenSSLEncoder) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    auto [decoded, err] = DecodeBase64(Base64(bytes));
    ASSERT_FALSE(err) << *err;
    EXPECT_EQ(decoded, bytes);
    bytes.push_back(static_cast<char>(i * 37 + 11));
  }
}

// --- Cipher ----------------------------------------------------------------------------------

TEST(CryptoAesTest, RoundTripsEveryKeySize) {
  for (const auto& key : {kKey128, kKey192, kKey256}) {
    for (const auto& plain : kPlains) {
      SCOPED_TRACE("key " + key + ", plain " + EncodeHex(plain));
      auto [text, err] = EncryptAES256(plain, key);
      ASSERT_FALSE(err) << *err;
      // Encryption adds 28 bytes whatever the key size, which is 56 digits: one byte of text gives
      // 58.
      EXPECT_EQ(text.size(), 56 + 2 * plain.size());
      EXPECT_TRUE(IsLowerHex(text)) << text;
      auto [back, backErr] = DecryptAES256(text, key);
      ASSERT_FALSE(backErr) << *backErr;
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(CryptoAesTest, EmptyTextGives56Digits) {
  auto [text, err] = EncryptAES256("", kKey256);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(text.size(), 56u);
  // A failed decrypt returns an empty text too, so here only the missing error shows that it
  // succeeded.
  auto [back, backErr] = DecryptAES256(text, kKey256);
  EXPECT_FALSE(backErr) << backErr.value_or("");
  EXPECT_EQ(back, "");
}

TEST(CryptoAesTest, SameTextTwiceDiffers) {
  auto [first, err1] = EncryptAES256("token", kKey256);
  auto [second, err2] = EncryptAES256("token", kKey256);
  ASSERT_FALSE(err1);
  ASSERT_FALSE(err2);
  EXPECT_NE(first, second);
  // The first 24 digits are the 12-byte nonce. It must be new for each call, or equal texts under
  // one key would encrypt alike.
  EXPECT_NE(first.substr(0, 24), second.substr(0, 24)) << "nonce repeated";
  EXPECT_EQ(DecryptAES256(first, kKey256).first, "token");
  EXPECT_EQ(DecryptAES256(second, kKey256).first, "token");
}

TEST(CryptoAesTest, AcceptsUpperCaseOnDecrypt) {
  auto [text, err] = EncryptAES256("remember me", kKey256);
  ASSERT_FALSE(err);
  std::string upperText = text;
  std::string upperKey = kKey256;
  for (auto* s : {&upperText, &upperKey}) {
    for (char& c : *s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Makes sure the text had letters among its digits; otherwise upper-casing would have changed
  // nothing and the test would prove nothing.
  ASSERT_NE(upperText, text);
  EXPECT_EQ(DecryptAES256(upperText, kKey256).first, "remember me");
  EXPECT_EQ(DecryptAES256(upperText, upperKey).first, "remember me");
  auto [upperKeyText, upperKeyErr] = EncryptAES256("remember me", upperKey);
  ASSERT_FALSE(upperKeyErr);
  EXPECT_TRUE(IsLowerHex(upperKeyText)) << upperKeyText;
}

// Every position is tried, so the nonce and all bytes behind it must be covered by authentication.
// The empty text gives 56 variants, the 12-byte one 56 + 24 = 80.
TEST(CryptoAesTest, AnyChangedDigitFailsAuthentication) {
  for (const std::string& plain : {""s, "access-token"s}) {
    auto [text, err] = EncryptAES256(plain, kKey256);
    ASSERT_FALSE(err);
    for (const auto& changed : OneDigitChanged(text)) {
      SCOPED_TRACE(changed);
      auto [back, backErr] = DecryptAES256(changed, kKey256);
      EXPECT_EQ(back, "");
      ASSERT_TRUE(backErr);
      EXPECT_NE(backErr->find("authentication failed"), std::string::npos) << *backErr;
    }
  }
}

TEST(CryptoAesTest, UnauthenticTextsFailAuthentication) {
  auto [text, err] = EncryptAES256("refresh-token", kKey256);
  ASSERT_FALSE(err);
  struct Case {
    std::string name, text, key;
  };
  // Texts shorter than the fixed 28 bytes get the same error as a wrong key, not one about their
  // length. The rows of 27 and 28 bytes lie on both sides of that limit.
  const std::vector<Case> cases = {
      {"wrong key", text, kOtherKey256},
      {"wrong key size for the text", text.substr(0, 56), kKey128},
      {"last byte cut", text.substr(0, text.size() - 2), kKey256},
      {"empty", "", kKey256},
      {"10 bytes", "00112233445566778899", kKey256},
      {"27 bytes", std::string(54, 'a'), kKey256},
      {"28 bytes of noise", std::string(56, 'b'), kKey256},
      {"byte appended", text + "00", kKey256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [back, backErr] = DecryptAES256(c.text, c.key);
    EXPECT_EQ(back, "");
    ASSERT_TRUE(backErr);
    EXPECT_NE(backErr->find("authentication failed"), std::string::npos) << *backErr;
  }
}

TEST(CryptoAesTest, KeyAndTextErrors) {
  auto [text, err] = EncryptAES256("x", kKey256);
  ASSERT_FALSE(err);
  struct Case {
    std::string key;
    std::string expect;  // part of the error text
  };
  // The key is decoded before its size is checked: 63 digits are a hex error, while 62 decode to
  // 31 bytes and are a key size error.
  const std::vector<Case> keys = {
      {kKey128.substr(0, 30), "key size"},  // 15 bytes
      {"", "key size"},
      {kKey256.substr(0, 62), "key size"},
      {kKey256 + "00", "key size"},
      {kKey256 + kKey256, "key size"},
      {kKey256.substr(0, 63), "hex"},
      {"zz" + kKey256.substr(2), "hex"},
  };
  for (const auto& c : keys) {
    SCOPED_TRACE("key \"" + c.key + "\"");
    auto [enc, encErr] = EncryptAES256("x", c.key);
    EXPECT_EQ(enc, "");
    ASSERT_TRUE(encErr);
    EXPECT_NE(encErr->find(c.expect), std::string::npos) << *encErr;
    auto [dec, decErr] = DecryptAES256(text, c.key);
    EXPECT_EQ(dec, "");
    ASSERT_TRUE(decErr);
    EXPECT_NE(decErr->find(c.expect), std::string::npos) << *decErr;
  }
  // The first text has an odd number of digits. The second keeps its length and has one bad
  // character. The third has both faults.
  for (const std::string& bad : {text.substr(1), "g" + text.substr(1), text + " "}) {
    SCOPED_TRACE("text \"" + bad + "\"");
    auto [dec, decErr] = DecryptAES256(bad, kKey256);
    EXPECT_EQ(dec, "");
    ASSERT_TRUE(decErr);
    EXPECT_NE(decErr->find("hex"), std::string::npos) << *decErr;
  }
}

// --- Signature -------------------------------------------------------------------------------

TEST(CryptoSignatureTest, OutOfRangeKeysFailNormally) {
  std::string order = Unhex(kGroupOrderHex);
  std::string orderPlusOne = order;
  // The order ends in 0x51, so adding one to the last byte gives 0x52 without a carry.
  orderPlusOne.back() = static_cast<char>(orderPlusOne.back() + 1);
  // An empty secret decodes without error and is then refused like zero. The 33-byte secret is 2
  // to the power of 256, refused for its value and not its length, since
  // ScalarOneSignsForTheBasePoint accepts 41 bytes.
  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"zero", Base64(std::string(32, '\0'))},
      {"empty", ""},
      {"group order", Base64(order)},
      {"group order + 1", Base64(orderPlusOne)},
      {"all ones", Base64(std::string(32, '\xff'))},
      {"33 bytes", Base64("\x01" + std::string(32, '\0'))},
  };
  for (const auto& [name, secret] : secrets) {
    SCOPED_TRACE(name);
    auto [signature, err] = CreateSHA256withECDSASignature(secret, "message");
    EXPECT_EQ(signature, "");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("out of range"), std::string::npos) << *err;
    EXPECT_EQ(CheckSigningSecret(secret), err);  // the check before signing fails alike
  }
}

TEST(CryptoSignatureTest, MalformedSecretsFailWithDecoderError) {
  const std::string good = Base64(std::string(31, '\0') + "\x01");
  // The 32-byte secret must end in padding, or the first row would cut off a data character
  // instead.
  ASSERT_EQ(good.back(), '=');
  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"padding left out", good.substr(0, good.size() - 1)},
      {"line break", good.substr(0, 20) + "\n" + good.substr(20)},
      {"URL-safe alphabet", "-_" + good.substr(2)},
      {"padding twice", good + "===="},
  };
  for (const auto& [name, secret] : secrets) {
    SCOPED_TRACE(name);
    auto [signature, err] = CreateSHA256withECDSASignature(secret, "message");
    EXPECT_EQ(signature, "");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("base64"), std::string::npos) << *err;
    EXPECT_EQ(CheckSigningSecret(secret), err);
  }
  // The undamaged secret passes, so the failures above come from the damage alone.
  EXPECT_EQ(CheckSigningSecret(good), std::nullopt);
}

TEST(CryptoSignatureTest, DerShape) {
  // Taking the first 31 bytes of the order and ending in 01 instead of 51 gives a large scalar
  // that is still below the order.
  auto [signature, err] = CreateSHA256withECDSASignature(Base64(Unhex(kGroupOrderHex).substr(0, 31) + "\x01"), "x");
  ASSERT_FALSE(err) << *err;
  EXPECT_TRUE(IsLowerHex(signature)) << signature;
  EXPECT_EQ(signature.substr(0, 2), "30");
  // Each of the two integers takes at most 2 + 33 bytes, so the whole is at most 2 + 70 = 72 bytes
  // or 144 digits.
  EXPECT_LE(signature.size(), 144u);
  // The second byte counts the bytes that follow it: 0x46 is 70, and 70 * 2 + 4 = 144 digits. One
  // length byte is enough because the content stays below 128 bytes.
  EXPECT_EQ(std::stoul(signature.substr(2, 2), nullptr, 16) * 2 + 4, signature.size());
}

TEST(CryptoSignatureTest, VerifiesWithPeerAndNeverRepeats) {
  const PeerKey key = PeerKeyPair(false);
  // Stops here if the peer gave no usable key; the checks inside the helper do not end the test.
  ASSERT_FALSE(HasFailure());
  std::vector<Signed> items;
  std::vector<std::string> expected;
  for (const auto& message : kPlains) {
    SCOPED_TRACE("message " + EncodeHex(message));
    auto [first, err1] = CreateSHA256withECDSASignature(key.secret, message);
    auto [second, err2] = CreateSHA256withECDSASignature(key.secret, message);
    ASSERT_FALSE(err1) << *err1;
    ASSERT_FALSE(err2) << *err2;
    EXPECT_NE(first, second);
    items.push_back({message, first});
    items.push_back({message, second});
    // Pairs a good signature with a changed message, to show that the peer does not simply call
    // everything valid.
    items.push_back({message + "!", first});
    expected.insert(expected.end(), {"valid", "valid", "invalid"});
  }
  // All signatures go to the peer in one run, and the verdicts are compared in the order in which
  // the items were added.
  EXPECT_EQ(PeerVerdicts(key.publicPoint, items), expected);
}

TEST(CryptoSignatureTest, SecretWithLeadingZerosVerifiesWithPeer) {
  const PeerKey key = PeerKeyPair(true);
  ASSERT_FALSE(HasFailure());
  // 'A' stands for six zero bits, the top of the first byte. The secret still has its full 44
  // characters, and dropping or misplacing its leading zeros would sign with another key than the
  // one the peer derived.
  ASSERT_EQ(key.secret.substr(0, 1), "A");  // first byte zero
  auto [signature, err] = CreateSHA256withECDSASignature(key.secret, "login text");
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(PeerVerdicts(key.publicPoint, {{"login text", signature}}),
            std::vector<std::string>{"valid"});
}

TEST(CryptoSignatureTest, ScalarOneSignsForTheBasePoint) {
  std::vector<Signed> items;
  // The same number 1 in 32, 1 and 41 bytes. Secrets are read as big-endian numbers, so leading
  // zeros do not count and all three belong to one public key.
  for (const auto& bytes : {std::string(31, '\0') + "\x01", "\x01"s, std::string(40, '\0') + "\x01"}) {
    SCOPED_TRACE(bytes.size());
    auto [signature, err] = CreateSHA256withECDSASignature(Base64(bytes), "message");
    ASSERT_FALSE(err) << *err;
    items.push_back({"message", signature});
  }
  EXPECT_EQ(PeerVerdicts(kGeneratorPoint, items), std::vector<std::string>(items.size(), "valid"));
}

// --- Cipher against the peer -----------------------------------------------------------------

TEST(CryptoInteropTest, CoreTextOpensInPeer) {
  for (const auto& key : {kKey128, kKey192, kKey256}) {
    SCOPED_TRACE("key " + key);
    // One peer process per key opens all texts and prints each plain text as a line of hex.
    std::vector<std::string> args = {"decrypt", key};
    std::vector<std::string> expected;
    for (const auto& plain : kPlains) {
      auto [text, err] = EncryptAES256(plain, key);
      ASSERT_FALSE(err) << *err;
      args.push_back(text);
      expected.push_back(EncodeHex(plain));
    }
    PeerRun run = RunPeer(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out), expected);
  }
}

TEST(CryptoInteropTest, PeerTextOpensInCore) {
  for (const auto& key : {kKey128, kKey192, kKey256}) {
    SCOPED_TRACE("key " + key);
    std::vector<std::string> args = {"encrypt", key};
    for (const auto& plain : kPlains) args.push_back(EncodeHex(plain));
    PeerRun run = RunPeer(args);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> texts = Lines(run.out);
    // Must hold before the loop, which uses the same index for texts and kPlains.
    ASSERT_EQ(texts.size(), kPlains.size()) << run.out;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& plain = kPlains[i];
      SCOPED_TRACE("plain " + EncodeHex(plain));
      EXPECT_EQ(texts[i].size(), 56 + 2 * plain.size());
      auto [back, err] = DecryptAES256(texts[i], key);
      ASSERT_FALSE(err) << *err;
      EXPECT_EQ(back, plain);
    }
  }
}

TEST(CryptoInteropTest, PeerRejectsWhatCoreRejects) {
  auto [text, err] = EncryptAES256("token", kKey256);
  ASSERT_FALSE(err);
  std::string altered = text;
  // Digit 30 lies behind the 24 nonce digits. An 'f' becomes 'e' and anything else 'f', so the
  // text always changes.
  altered[30] = altered[30] == 'f' ? 'e' : 'f';
  // The intact text stands between two bad ones, so the peer has to go on after a failure. It
  // still exits with 1. Twenty digits are 10 bytes, too short for any valid text.
  PeerRun run = RunPeer({"decrypt", kKey256, altered, text, std::string(20, '0')});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{"authentication failed", EncodeHex("token"), "authentication failed"}));
  PeerRun wrongKey = RunPeer({"decrypt", kOtherKey256, text});
  EXPECT_EQ(Lines(wrongKey.out), std::vector<std::string>{"authentication failed"});
}

// --- Threads ---------------------------------------------------------------------------------

TEST(CryptoThreadsTest, RoutinesRunConcurrently) {
  const std::string secret = Base64(std::string(31, '\0') + "\x07");
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed. The vector has its full size
  // before the first thread starts and is not resized while they run.
  std::vector<int> failures(8, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const std::string plain = "thread " + std::to_string(t) + " round " + std::to_string(i);
        auto [text, err] = EncryptAES256(plain, kKey256);
        if (err || DecryptAES256(text, kKey256).first != plain) ++failures[t];
        // Calls that must fail are mixed with calls that must succeed, so an error left behind by
        // one would show up in the next or in another thread.
        if (DecryptAES256(text, kOtherKey256).second.value_or("").find("authentication") ==
            std::string::npos) {
          ++failures[t];
        }
        if (CreateSHA256withECDSASignature(secret, plain).second) ++failures[t];
        if (!CreateSHA256withECDSASignature("", plain).second) ++failures[t];
      }
    });
  }
  // The counts may only be read once all threads have been joined.
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quillon::util
