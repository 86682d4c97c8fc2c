// What a release package's signature vouches for besides its bytes: the trusted comment, which
// minisign's second signature covers, names the version and the file that were signed, so that
// a package signed for one release cannot be offered as another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/minisign_signature.h"
#include "shell/semantic_version.h"

namespace shell {

// A release signs the program's executable under this name, whatever the file is called where
// it is installed: its file in a release is "PLATFORM/tallyhall", e.g. "linux-x86_64/tallyhall".
inline constexpr std::string_view release_program_name = "tallyhall";

// The trusted comment of a release package, exactly, with one blank between the words:
//   tallyhall-client version VERSION file PLATFORM/tallyhall
// as `minisign -S -t` writes it. VERSION is a semantic version.
struct ReleaseComment {
  std::string version_text;
  SemanticVersion version;
  std::string file;
};
struct ReleaseCommentRead {
  std::optional<ReleaseComment> comment;
  std::string error;
};
ReleaseCommentRead read_release_comment(std::string_view trusted_comment);

// The release that the check is about to install: the version that the manifest offers, as it
// writes it, the running version, and the manifest's platform key whose package it is.
struct ExpectedRelease {
  std::string version_text;
  std::string current_version_text;
  SemanticVersion current_version;
  std::string platform;
};

// Verifies the package open at `fd` against its minisign signature file and then what the
// signature's trusted comment names: the offered version, word for word, which must be newer
// than the running one, and this platform's program file. Gives the reason for a refusal, or an
// empty text when the package may be installed.
std::string verify_release_package(const MinisignKey& key, std::string_view signature_file_base64,
                                   int fd, const ExpectedRelease& expected);

}  // namespace shell
