/*
 * Checks a downloaded release package. verify_release_package has verify_minisign_signature check
 * the signature and yield the trusted comment, read_release_comment parse that comment against the
 * fixed five-word form, and then compares the signed version text, its precedence over the running
 * version, and the signed file with what is expected. It returns an empty string when every check
 * passes, otherwise the first reason found.
 */
#include "shell/signed_release.h"

#include <vector>

namespace shell {
namespace {

// Used only in the refusal text, to show the form that was expected.
constexpr std::string_view comment_form =
    "tallyhall-client version VERSION file PLATFORM/tallyhall";

// The words of `text` between single blanks; an empty word (two blanks, a blank at either end)
// is kept, so that the form's word count refuses it.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (;;) {
    std::size_t blank = text.find(' ');
    // E.g. "a  b" gives "a", "", "b", and a trailing blank gives a last empty word.
    words.push_back(text.substr(0, blank));
    if (blank == std::string_view::npos) return words;
    text.remove_prefix(blank + 1);
  }
}

}  // namespace

ReleaseCommentRead read_release_comment(std::string_view trusted_comment) {
  ReleaseCommentRead read;
  auto refuse = [&] {
    read.error = "the signature's trusted comment `" + std::string(trusted_comment) +
                 "` is not of the form `" + std::string(comment_form) + "`";
    return read;
  };
  std::vector<std::string_view> words = words_of(trusted_comment);
  // Exactly five words with fixed words at 0, 1 and 3; the version word is left to
  // parse_semantic_version and the file word only needs to be non-empty.
  if (words.size() != 5 || words[0] != "tallyhall-client" || words[1] != "version" ||
      words[3] != "file" || words[4].empty())
    return refuse();
  std::optional<SemanticVersion> version = parse_semantic_version(words[2]);
  if (!version) return refuse();
  read.comment = ReleaseComment{std::string(words[2]), std::move(*version), std::string(words[4])};
  return read;
}

std::string verify_release_package(const MinisignKey& key, std::string_view signature_file_base64,
                                   int fd, const ExpectedRelease& expected) {
  SignatureCheck signature = verify_minisign_signature(key, signature_file_base64, fd);
  if (!signature.trusted_comment) return signature.error;
  ReleaseCommentRead read = read_release_comment(*signature.trusted_comment);
  if (!read.comment) return read.error;
  const ReleaseComment& signed_as = *read.comment;
  // The same text, not merely an equal precedence: "0.8.0+build.1" is not "0.8.0".
  if (signed_as.version_text != expected.version_text)
    return "the package is signed as version " + signed_as.version_text + ", not as version " +
           expected.version_text;
  // A result of zero refuses too, so a package signed as 0.8.0 is refused while 0.8.0+b is
  // running.
  if (compare_semantic_versions(signed_as.version, expected.current_version) <= 0)
    return "the package is signed as version " + signed_as.version_text +
           ", which is not newer than the running " + expected.current_version_text;
  // The expected file is the platform, a slash and release_program_name, compared with the signed
  // word as whole text.
  std::string file = expected.platform + "/" + std::string(release_program_name);
  if (signed_as.file != file)
    return "the package is signed as the file " + signed_as.file + ", not as " + file;
  return {};
}

}  // namespace shell
