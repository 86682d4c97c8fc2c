/*
 * Reads a minisign public key and checks a minisign signature over a file's contents with
 * libsodium. Key and signature files arrive Base64-encoded. Each is decoded, split into lines, and
 * its binary lines are cut at fixed offsets into an algorithm tag, a key id and a key or
 * signature. verify_minisign_signature passes the work to check_signature. That checks the
 * algorithm and the key id first, then verifies the file, then the trusted comment, and hands the
 * comment back only when every step passes.
 */
#include "shell/minisign_signature.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace shell {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
  return sodium_init() >= 0;  // 1 when already done, which is fine
}

// Base64 (the standard alphabet, with padding) to bytes; nothing unless the whole text is valid.
// Line breaks are skipped only where `allow_line_breaks`.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text,
                                                     bool allow_line_breaks) {
  // Each four Base64 characters give at most three bytes, and the extra three leave room for a
  // text whose length is not a multiple of four, as with skipped line breaks. For example, 56
  // characters get 42 + 3 = 45 bytes of room.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Decoding stops at the first character it cannot take, so an `end` short of the text's end
  // means trailing characters that are not Base64, and the whole text is refused.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(),
                        allow_line_breaks ? "\r\n" : nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines of a small text file, without their line ends; one empty last line is dropped.
std::vector<std::string> lines_of(const std::vector<std::uint8_t>& file) {
  std::vector<std::string> lines;
  std::string text(file.begin(), file.end());
  std::size_t at = 0;
  // The `<=` lets a text without a final newline still give its last line. A text that ends in a
  // newline gives an empty last line, which is dropped below: "a\nb\n" gives "a", "b", "" and then
  // "a", "b".
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// As minisign writes a key id: the eight bytes in reverse, in upper-case hex.
std::string key_id_text(const std::uint8_t* id) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // Byte 7 comes first, so id bytes 01 02 03 04 05 06 07 08 read "0807060504030201".
  for (int i = 7; i >= 0; --i) {
    text += digits[id[i] >> 4];
    text += digits[id[i] & 15];
  }
  return text;
}

// Reads the whole file from its start, or hashes it there with BLAKE2b-512.
bool read_file(int fd, std::vector<std::uint8_t>* all, crypto_generichash_state* hash) {
  // The file is read from offset 0 whatever its position, so the descriptor must be seekable; a
  // pipe fails here.
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (all != nullptr) all->insert(all->end(), chunk.begin(), chunk.begin() + n);
    if (hash != nullptr) crypto_generichash_update(hash, chunk.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

KeyRead read_minisign_public_key(std::string_view key_file_base64) {
  KeyRead read;
  if (!sodium_ready()) {
    read.error = "libsodium cannot start";
    return read;
  }
  auto file = from_base64(key_file_base64, false);
  if (!file) {
    read.error = "the update public key is not Base64";
    return read;
  }
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
    read.error = "the update public key is not a two-line minisign public-key file";
    return read;
  }
  auto key = from_base64(lines[1], false);
  // 42 bytes hold the two-byte algorithm tag "Ed", the eight-byte key id and the 32-byte Ed25519
  // public key.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
    read.error = "the update public key's second line is not an Ed25519 minisign key";
    return read;
  }
  MinisignKey k;
  std::copy(key->begin() + 2, key->begin() + 10, k.key_id.begin());
  std::copy(key->begin() + 10, key->end(), k.public_key.begin());
  read.key = k;
  return read;
}

namespace {

// The check itself: the reason, or an empty text with the verified comment in `trusted_comment`.
std::string check_signature(const MinisignKey& key, std::string_view signature_file_base64, int fd,
                            std::string& trusted_comment) {
  if (!sodium_ready()) return "libsodium cannot start";
  auto file = from_base64(signature_file_base64, true);
  if (!file) return "the signature is not Base64";
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix))
    return "the signature is not a four-line minisign signature file";
  auto signature = from_base64(lines[1], false);
  auto global = from_base64(lines[3], false);
  // 74 bytes hold the two-byte algorithm tag, the eight-byte key id and the 64-byte Ed25519
  // signature; the global signature on the fourth line is 64 bytes alone.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return "the signature file's signature lines cannot be read";
  const std::uint8_t* algorithm = signature->data();
  const std::uint8_t* key_id = signature->data() + 2;
  const std::uint8_t* file_signature = signature->data() + 10;
  // With "ED" the signature covers the file's BLAKE2b-512 hash, so the file is streamed. With "Ed"
  // it covers the whole file, which is then held in memory to verify.
  bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
  bool legacy = algorithm[0] == 'E' && algorithm[1] == 'd';
  if (!prehashed && !legacy) return "the signature uses an algorithm other than Ed25519";
  // A key id that differs is refused before the file is read, and the error names both ids as
  // minisign shows them.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), key_id))
    return "the package was signed with the key " + key_id_text(key_id) + ", not with the key " +
           key_id_text(key.key_id.data());

  bool verified = false;
  if (prehashed) {
    crypto_generichash_state state;
    // No key and a 64-byte output, so this is plain BLAKE2b-512.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!read_file(fd, nullptr, &state)) return "the package cannot be read back";
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    verified = crypto_sign_verify_detached(file_signature, hash.data(), hash.size(),
                                           key.public_key.data()) == 0;
  } else {
    std::vector<std::uint8_t> all;
    if (!read_file(fd, &all, nullptr)) return "the package cannot be read back";
    verified = crypto_sign_verify_detached(file_signature, all.data(), all.size(),
                                           key.public_key.data()) == 0;
  }
  if (!verified) return "the package's signature does not verify";

  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> signed_comment(file_signature, file_signature + crypto_sign_BYTES);
  // The global signature covers the 64-byte file signature followed by the comment text after its
  // prefix, so a changed comment fails even when the file verifies.
  std::string_view comment = std::string_view(lines[2]).substr(trusted_prefix.size());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return "the signature's trusted comment does not verify";
  trusted_comment = comment;
  return {};
}

}  // namespace

SignatureCheck verify_minisign_signature(const MinisignKey& key,
                                         std::string_view signature_file_base64, int fd) {
  SignatureCheck check;
  std::string comment;
  check.error = check_signature(key, signature_file_base64, fd, comment);
  // The comment is kept only when every check passed; an empty error is the only sign of success.
  if (check.error.empty()) check.trusted_comment = std::move(comment);
  return check;
}

}  // namespace shell
