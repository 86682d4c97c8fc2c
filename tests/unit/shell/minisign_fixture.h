// Throw-away minisign keys for the updater's tests: made and used by Debian's minisign, so that
// the signatures checked are the ones a release would carry.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "../timesheet/test_folder.h"
#include "shell/minisign_signature.h"

namespace shell::testing {

// Base64 with padding, as `base64 -w0` writes a key or signature file for the manifest.
inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL that the length counts
  return out;
}

// `text` as one word of a shell's command line.
inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A key pair made with minisign in the test's folder; signs files there.
struct ThrowAwayKey {
  timesheet::testing::TestFolder folder;

  ThrowAwayKey() { run("minisign -G -W -p key.pub -s key.sec"); }
  void run(const std::string& command) const {
    std::string line = "cd '" + folder.path.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
  }
  std::string public_key_file() const {
    return timesheet::testing::read_bytes(folder.file("key.pub"));
  }
  MinisignKey key() const {
    KeyRead read = read_minisign_public_key(base64(public_key_file()));
    EXPECT_TRUE(read.key) << read.error;
    return read.key.value_or(MinisignKey{});
  }
  // The signature file of `data` with the trusted comment `comment` (without one, minisign
  // writes its own); `legacy` signs the bytes themselves rather than their hash.
  std::string signature_file(const std::string& data, bool legacy = false,
                             std::optional<std::string> comment = "release 0.8.0") const {
    timesheet::testing::write_bytes(folder.file("data"), data);
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s key.sec -m data -x data.sig" +
        (comment ? " -t " + shell_quoted(*comment) : ""));
    return timesheet::testing::read_bytes(folder.file("data.sig"));
  }
};

}  // namespace shell::testing
