// A release package's trusted comment, signed by Debian's minisign with a throw-away key, read
// and held against the release that the update check is about to install.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "minisign_fixture.h"
#include "shell/signed_release.h"

namespace shell {
namespace {

using testing::base64;
using testing::ThrowAwayKey;
using timesheet::testing::TestFolder;
using timesheet::testing::write_bytes;

// A small shell script stands as the package that every case signs.
const std::string package = "#!/bin/sh\necho 'the next release'\n";

// Version 0.8.0 offered for linux-x86_64 to a program that runs 0.7.0, unless a case says else.
ExpectedRelease offered(std::string version = "0.8.0", std::string current = "0.7.0") {
  // The running version is passed both as text and parsed. The * dereference needs current to be a
  // valid version, as "0.7.0" is.
  return ExpectedRelease{std::move(version), current, *parse_semantic_version(current),
                         "linux-x86_64"};
}

// Checks the signature file against `data` as an open file, as the update check does.
std::string verify(const MinisignKey& key, const std::string& signature_file,
                   const std::string& data, const ExpectedRelease& expected) {
  TestFolder folder;
  write_bytes(folder.file("package"), data);
  int fd = open(folder.file("package").c_str(), O_RDONLY | O_CLOEXEC);
  // The signature goes in as Base64 text; the returned error is empty when the package may be
  // installed.
  std::string error = verify_release_package(key, base64(signature_file), fd, expected);
  close(fd);
  return error;
}

// The signature file with its trusted comment line replaced, the rest as signed.
std::string with_comment(const std::string& signature_file, const std::string& comment) {
  // The first line, "untrusted comment: ...", ends with the same words.
  std::size_t start = signature_file.find("\ntrusted comment: ") + 1;
  // start is the first character of the trusted comment line and end is the newline that ends it.
  // The result keeps that newline and the global signature line after it, so only the comment text
  // changes.
  std::size_t end = signature_file.find('\n', start);
  return signature_file.substr(0, start) + "trusted comment: " + comment +
         signature_file.substr(end);
}

TEST(SignedRelease, OnlyAPackageSignedAsTheOfferedNewerReleaseOfThisSystemIsInstalled) {
  ThrowAwayKey signer;
  // Signs the same package under the comment given, in the hashed format or, with legacy, the
  // older one.
  auto signed_as = [&](const std::string& comment, bool legacy = false) {
    return signer.signature_file(package, legacy, comment);
  };
  const std::string good = signed_as("tallyhall-client version 0.8.0 file linux-x86_64/tallyhall");
  // The same platform and file as good, but a version older than the running 0.7.0.
  const std::string old = signed_as("tallyhall-client version 0.6.0 file linux-x86_64/tallyhall");
  struct Case {
    const char* name;
    std::string signature_file;
    std::string data;
    ExpectedRelease expected;
    const char* refusal;  // empty: installed
  };
  // The signed version must match the offered text itself: "0.8.0+b7" is refused even though it
  // has 0.8.0's precedence. It must also be newer than the running version, and the platform and
  // file name must both match. Editing the trusted comment after signing fails because minisign
  // signs the comment too.
  const Case cases[] = {
      {"the offered release", good, package, offered(), ""},
      {"the offered release, legacy format",
       signed_as("tallyhall-client version 0.8.0 file linux-x86_64/tallyhall", true), package,
       offered(), ""},
      {"a pre-release with build metadata",
       signed_as("tallyhall-client version 0.8.0-rc.1+b7 file linux-x86_64/tallyhall"), package,
       offered("0.8.0-rc.1+b7"), ""},
      {"an older release offered as newer", old, package, offered(),
       "the package is signed as version 0.6.0, not as version 0.8.0"},
      {"another newer release",
       signed_as("tallyhall-client version 0.9.0 file linux-x86_64/tallyhall"), package, offered(),
       "the package is signed as version 0.9.0, not as version 0.8.0"},
      {"the same precedence written otherwise",
       signed_as("tallyhall-client version 0.8.0+b7 file linux-x86_64/tallyhall"), package,
       offered(), "the package is signed as version 0.8.0+b7, not as version 0.8.0"},
      {"the running version",
       signed_as("tallyhall-client version 0.7.0 file linux-x86_64/tallyhall"), package,
       offered("0.7.0"),
       "the package is signed as version 0.7.0, which is not newer than the running 0.7.0"},
      {"an older release offered as itself", old, package, offered("0.6.0"),
       "the package is signed as version 0.6.0, which is not newer than the running 0.7.0"},
      {"another system's program",
       signed_as("tallyhall-client version 0.8.0 file linux-aarch64/tallyhall"), package, offered(),
       "the package is signed as the file linux-aarch64/tallyhall, not as linux-x86_64/tallyhall"},
      {"another file of the release",
       signed_as("tallyhall-client version 0.8.0 file linux-x86_64/tallyhall-probe"), package,
       offered(),
       "the package is signed as the file linux-x86_64/tallyhall-probe, not as "
       "linux-x86_64/tallyhall"},
      {"minisign's own comment", signer.signature_file(package, false, std::nullopt), package,
       offered(), "is not of the form `tallyhall-client version VERSION file PLATFORM/tallyhall`"},
      {"a comment raised to the offered version after signing",
       with_comment(old, "tallyhall-client version 0.8.0 file linux-x86_64/tallyhall"), package,
       offered(), "the signature's trusted comment does not verify"},
      {"other bytes under the right comment", good, package + "#", offered(),
       "the package's signature does not verify"},
  };
  for (const Case& c : cases) {
    // Every case uses the signer's key, so only the signature file, the data and the offered
    // release vary.
    std::string error = verify(signer.key(), c.signature_file, c.data, c.expected);
    // An empty refusal string means the package is expected to be accepted with no error at all.
    if (*c.refusal == '\0')
      EXPECT_EQ(error, "") << c.name;
    else
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << " -> " << error;
  }
}

TEST(SignedRelease, ReadsTheCommentInItsOneFormOnly) {
  // The pre-release and build parts stay in version_text, while the parsed version gives the
  // numbers.
  ReleaseCommentRead good =
      read_release_comment("tallyhall-client version 1.2.3-rc.1+b5 file linux-x86_64/tallyhall");
  ASSERT_TRUE(good.comment) << good.error;
  EXPECT_EQ(good.comment->version_text, "1.2.3-rc.1+b5");
  // minor is the second number of 1.2.3.
  EXPECT_EQ(good.comment->version.minor, 2u);
  EXPECT_EQ(good.comment->file, "linux-x86_64/tallyhall");

  // The form is strict: one space between words, nothing before or after, the words in this order
  // and case, no "=" forms, and a full semantic version without "v". Minisign's own timestamp
  // comment is refused too.
  const char* malformed[] = {
      "",
      "timestamp:1797463605\tfile:tallyhall\thashed",
      "tallyhall-client version 0.8.0",
      "tallyhall-client version 0.8.0 file",
      "tallyhall-client version 0.8.0 file ",
      " tallyhall-client version 0.8.0 file linux-x86_64/tallyhall",
      "tallyhall-client version 0.8.0 file linux-x86_64/tallyhall ",
      "tallyhall-client  version 0.8.0 file linux-x86_64/tallyhall",
      "tallyhall-client\tversion\t0.8.0\tfile\tlinux-x86_64/tallyhall",
      "tallyhall-client version 0.8.0 file linux-x86_64/tallyhall version 0.9.0",
      "tallyhall-client file linux-x86_64/tallyhall version 0.8.0",
      "Tallyhall-client version 0.8.0 file linux-x86_64/tallyhall",
      "tallyhall-client version=0.8.0 file=linux-x86_64/tallyhall",
      "tallyhall-client version 0.8 file linux-x86_64/tallyhall",
      "tallyhall-client version v0.8.0 file linux-x86_64/tallyhall",
  };
  for (const char* text : malformed) {
    ReleaseCommentRead read = read_release_comment(text);
    EXPECT_FALSE(read.comment) << text;
    // The error quotes the comment as given and names the expected form exactly.
    EXPECT_EQ(read.error, "the signature's trusted comment `" + std::string(text) +
                              "` is not of the form `tallyhall-client version VERSION file "
                              "PLATFORM/tallyhall`");
  }
}

}  // namespace
}  // namespace shell
