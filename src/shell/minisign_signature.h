// Package signatures in minisign's format (Ed25519, checked with libsodium), so that releases
// can be signed with Debian's `minisign`. The public key and a signature each travel as Base64
// of their whole file: the key file's two lines (a comment, the key), the signature file's
// four (a comment, the signature, a trusted comment, the signature over signature and comment).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct KeyRead {
  std::optional<MinisignKey> key;
  std::string error;
};
KeyRead read_minisign_public_key(std::string_view key_file_base64);

// Checks the signature of the file open at `fd`, read from its start, both the signature of the
// file (of its BLAKE2b-512 hash in the current format, of its bytes in the legacy one) and the
// signature of the trusted comment. Gives the trusted comment (without its "trusted comment: ")
// when both verify, or else the reason.
struct SignatureCheck {
  std::optional<std::string> trusted_comment;
  std::string error;
};
SignatureCheck verify_minisign_signature(const MinisignKey& key,
                                         std::string_view signature_file_base64, int fd);

}  // namespace shell
