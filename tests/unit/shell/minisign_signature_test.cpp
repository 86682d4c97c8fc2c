// Package signatures made by Debian's minisign with throw-away keys, checked as the update
// check checks them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "minisign_fixture.h"

namespace shell {
namespace {

using testing::base64;
using testing::ThrowAwayKey;
using timesheet::testing::TestFolder;
using timesheet::testing::write_bytes;

// Checks `signature_file` against the package `data` as an open file, as the update check does.
SignatureCheck check(const MinisignKey& key, const std::string& signature_file,
                     const std::string& data) {
  TestFolder folder;
  write_bytes(folder.file("package"), data);
  // O_CLOEXEC keeps this descriptor out of any program that a later std::system call starts, such
  // as the fixture's minisign runs.
  int fd = open(folder.file("package").c_str(), O_RDONLY | O_CLOEXEC);
  SignatureCheck checked = verify_minisign_signature(key, base64(signature_file), fd);
  close(fd);
  // Exactly one of the two must be set: a trusted comment when the signature verifies, or an error
  // text when it does not. Comparing the two booleans with NE fails when both are set or neither
  // is.
  EXPECT_NE(checked.trusted_comment.has_value(), !checked.error.empty()) << checked.error;
  return checked;
}

std::string verify(const MinisignKey& key, const std::string& signature_file,
                   const std::string& data) {
  return check(key, signature_file, data).error;
}

// Splits at each newline, and a final newline adds no empty line because the loop ends once at
// reaches the size: "a\nb\n" and "a\nb" both give {"a", "b"}, and "" gives no lines.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    // When no newline is left, end is npos and end - at stays larger than the rest, so substr
    // takes the rest of the file.
    lines.push_back(file.substr(at, end - at));
    at = end == std::string::npos ? file.size() : end + 1;
  }
  return lines;
}

std::string line(const std::string& file, std::size_t index) {
  return lines_of(file).at(index);
}

// The file with its line `index` (from 0) replaced.
std::string with_line(const std::string& file, std::size_t index, const std::string& text) {
  std::vector<std::string> lines = lines_of(file);
  lines.at(index) = text;
  std::string out;
  // Every line gets a newline, so the result ends with one even when the input did not.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(MinisignSignature, APackageSignedForTheKeyVerifiesInBothFormats) {
  ThrowAwayKey signer;
  std::string package(300000, '\0');
  // The bytes run 0, 7, 14, ... and wrap at 256, so the package is neither empty nor all zeros.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7);
  EXPECT_EQ(verify(signer.key(), signer.signature_file(package), package), "");
  // true asks for the legacy format, which signs the bytes themselves rather than their hash.
  EXPECT_EQ(verify(signer.key(), signer.signature_file(package, true), package), "");
  EXPECT_EQ(verify(signer.key(), signer.signature_file(""), ""), "");
  // What the trusted comment says comes back, as signed, once it has verified.
  EXPECT_EQ(check(signer.key(), signer.signature_file(package), package).trusted_comment,
            "release 0.8.0");
}

TEST(MinisignSignature, RefusesEveryPackageOrSignatureThatWasChanged) {
  ThrowAwayKey signer;
  ThrowAwayKey other;
  const std::string package = "#!/bin/sh\necho release\n";
  const std::string good = signer.signature_file(package);
  const std::string legacy = signer.signature_file(package, true);
  struct Case {
    const char* name;
    std::string signature_file;
    std::string data;
    const char* reason;
  };
  const Case cases[] = {
      {"another file", good, package + "#", "signature does not verify"},
      {"a truncated file", good, package.substr(0, 10), "signature does not verify"},
      {"a changed legacy file", legacy, "#!/bin/sh\necho relaase\n", "signature does not verify"},
      {"another key", other.signature_file(package), package, "was signed with the key"},
      {"a changed trusted comment", with_line(good, 2, "trusted comment: release 9.9.9"), package,
       "trusted comment does not verify"},
      {"a signature line of another file", with_line(good, 1, line(signer.signature_file("x"), 1)),
       package, "signature does not verify"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), package,
       "not a four-line minisign signature"},
      {"a broken signature line", with_line(good, 1, "RUQ!!"), package,
       "signature lines cannot be read"},
  };
  for (const Case& c : cases) {
    std::string error = verify(signer.key(), c.signature_file, c.data);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << " -> " << error;
  }
}

TEST(MinisignSignature, ASignatureThatIsNotBase64IsRefused) {
  ThrowAwayKey signer;
  TestFolder folder;
  write_bytes(folder.file("package"), "x");
  int fd = open(folder.file("package").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(verify_minisign_signature(signer.key(), "not base64!", fd).error,
            "the signature is not Base64");
  close(fd);
}

TEST(MinisignPublicKey, ReadsTheTwoLineFileAndNothingElse) {
  ThrowAwayKey signer;
  const std::string file = signer.public_key_file();
  // Stops the test if the key file is not the expected size, before its second line is used below.
  ASSERT_EQ(base64(file).size(), 152u);
  const std::string second_line = line(file, 1) + "\n";
  const std::string good = signer.signature_file("x");
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Each case breaks one part: only the key line, a first line without the untrusted comment
  // prefix, a key payload that is too short, or a signature line where the key line should be.
  const Case cases[] = {
      {"not Base64", "not base64!", "is not Base64"},
      {"the key line alone", base64(second_line), "not a two-line minisign public-key file"},
      {"no comment", base64("comment\n" + second_line), "not a two-line minisign public-key file"},
      {"a short key", base64("untrusted comment: k\nRWQ=\n"), "not an Ed25519 minisign key"},
      {"a signature in place of the key", base64("untrusted comment: k\n" + line(good, 1) + "\n"),
       "not an Ed25519 minisign key"},
  };
  for (const Case& c : cases) {
    KeyRead read = read_minisign_public_key(c.text);
    EXPECT_FALSE(read.key) << c.name;
    EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.name << " -> " << read.error;
  }
}

}  // namespace
}  // namespace shell
