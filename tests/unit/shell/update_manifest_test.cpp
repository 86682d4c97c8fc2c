// The release manifest reader: what it takes from a manifest, and what it refuses.
#include <gtest/gtest.h>

#include "shell/update_manifest.h"

namespace shell {
namespace {

// One manifest with two platforms; only the windows entry sets "with_elevated_task", so the linux
// entry shows that the flag reads as false when it is absent. The "signature_tool" key is not
// checked below.
TEST(UpdateManifest, ReadsVersionNotesDateAndEveryPlatform) {
  ManifestRead read = read_update_manifest(R"({
    "version": "0.8.0-rc.1", "notes": "Faster.\nSafer.", "pub_date": "2026-11-30T12:00:00Z",
    "signature_tool": "minisign",
    "platforms": {
      "linux-x86_64": {"url": "https://r.example/t", "signature": "c2ln"},
      "windows-x86_64": {"url": "https://r.example/t.exe", "signature": "d2lu",
                         "with_elevated_task": true}
    }})");
  // Streaming read.error prints the reader's reason when the read fails, before the assertion
  // stops the test.
  ASSERT_TRUE(read.manifest) << read.error;
  const UpdateManifest& m = *read.manifest;
  EXPECT_EQ(m.version_text, "0.8.0-rc.1");
  // "0.8.0-rc.1" is kept as text and also parsed: the minor part is 8, and the prerelease "rc.1"
  // splits at its dot into two identifiers, hence a size of 2.
  EXPECT_EQ(m.version.minor, 8u);
  ASSERT_EQ(m.version.prerelease.size(), 2u);
  EXPECT_EQ(m.notes, "Faster.\nSafer.");
  EXPECT_EQ(m.pub_date, "2026-11-30T12:00:00Z");
  ASSERT_EQ(m.platforms.size(), 2u);
  // at() throws on a missing key, which gtest reports as a failure instead of a read out of range.
  const PlatformRelease& linux = m.platforms.at("linux-x86_64");
  EXPECT_EQ(linux.url, "https://r.example/t");
  EXPECT_EQ(linux.signature, "c2ln");
  EXPECT_FALSE(linux.with_elevated_task);
  EXPECT_TRUE(m.platforms.at("windows-x86_64").with_elevated_task);
}

TEST(UpdateManifest, NotesAndDateMayBeMissingAndPlatformsEmpty) {
  // Only "version" and an object "platforms" are required; notes and pub_date come back as empty
  // text when absent.
  ManifestRead read = read_update_manifest(R"({"version": "1.0.0", "platforms": {}})");
  ASSERT_TRUE(read.manifest) << read.error;
  EXPECT_EQ(read.manifest->notes, "");
  EXPECT_EQ(read.manifest->pub_date, "");
  EXPECT_TRUE(read.manifest->platforms.empty());
}

TEST(UpdateManifest, RefusesWhatIsNoManifestWithTheReason) {
  // 5000 opening brackets followed by 5000 closing ones make valid JSON nested far past the
  // 64-level limit, so this case fails on depth rather than on syntax.
  const std::string deep =
      R"({"version": "0.8.0", "notes": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
  struct Case {
    const char* text;
    const char* reason;
  };
  // Each reason is searched as a substring of the error, so a message may hold more around it. The
  // third text lacks its closing brace.
  const Case cases[] = {
      {"", "is not JSON"},
      {"<html>moved</html>", "is not JSON"},
      {R"({"version": "0.8.0", "platforms": {})", "is not JSON"},
      {deep.c_str(), "deeper than 64 levels"},
      {R"(["0.8.0"])", "is not a JSON object"},
      {R"({"platforms": {}})", "has no \"version\""},
      {R"({"version": 8, "platforms": {}})", "\"version\" is not a text"},
      {R"({"version": "v0.8.0", "platforms": {}})", "`v0.8.0` is not a semantic version"},
      {R"({"version": "0.8", "platforms": {}})", "is not a semantic version"},
      {R"({"version": "0.8.0", "notes": ["a"], "platforms": {}})", "\"notes\" is not a text"},
      {R"({"version": "0.8.0", "pub_date": 2026, "platforms": {}})", "\"pub_date\" is not a text"},
      {R"({"version": "0.8.0"})", "no object \"platforms\""},
      {R"({"version": "0.8.0", "platforms": []})", "no object \"platforms\""},
      {R"({"version": "0.8.0", "platforms": {"linux-x86_64": "https://r/t"}})",
       "\"linux-x86_64\" is not a JSON object"},
      {R"({"version": "0.8.0", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})",
       "\"linux-x86_64\" has no \"url\""},
      {R"({"version": "0.8.0", "platforms": {"linux-x86_64": {"url": "https://r/t"}}})",
       "has no \"signature\""},
      {R"({"version": "0.8.0", "platforms": {"a": {"url": "u", "signature": null}}})",
       "\"signature\" is not a text"},
      {R"({"version": "0.8.0", "platforms":
           {"a": {"url": "u", "signature": "s", "with_elevated_task": "yes"}}})",
       "\"with_elevated_task\" is not a boolean"},
  };
  // Every case must give no manifest and an error that contains its reason.
  for (const Case& c : cases) {
    ManifestRead read = read_update_manifest(c.text);
    EXPECT_FALSE(read.manifest) << c.text;
    EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.text << " -> " << read.error;
  }
}

}  // namespace
}  // namespace shell
