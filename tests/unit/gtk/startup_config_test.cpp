// The built-in configuration: its version reading, the main window's settings, the icon and
// the invoke key.
#include <gtest/gtest.h>

#include <set>

#include "shell/embedded_config.h"
#include "shell/minisign_signature.h"
#include "webshell/core/setup_script.h"
#include "webshell/core/window_icon.h"

namespace shell {
namespace {

// Exactly three dot-separated decimal parts are accepted. Refused are two or four parts, a leading
// zero, a "v" prefix, a non-digit, an empty part, trailing space and an eleven-digit part.
TEST(SemanticVersion, ReadsOnlyThreeDecimalNumbers) {
  auto v = parse_semantic_version("0.7.0");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 7u);
  EXPECT_EQ(v->patch, 0u);
  auto big = parse_semantic_version("12.340.5");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->minor, 340u);
  for (const char* bad :
       {"", "0.7", "0.7.0.1", "0.07.0", "v0.7.0", "0.7.x", "0..7", "0.7.0 ", "99999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
}

// The built-in configuration has exactly one window: "main", showing index.html, with no fixed
// position, and its close request goes to the page.
TEST(EmbeddedConfig, BuildsWithTheMainWindowAndThePages) {
  ConfigBuild build = make_embedded_config();
  ASSERT_TRUE(build.config.has_value()) << build.error;
  const EmbeddedConfig& c = *build.config;
  EXPECT_EQ(c.product_name, "Quillmar Tallyhall");
  EXPECT_EQ(c.version_text, "0.7.0");
  EXPECT_EQ(c.identifier, "com.quillmar.tallyhall");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_FALSE(w.position.has_value());
  EXPECT_TRUE(w.close_request_to_page);
  // The main window's page is in the table the scheme serves.
  EXPECT_NE(webshell::find_page(c.pages, "/index.html"), nullptr);
  // The script at this path must be served from the same table as the main page.
  EXPECT_NE(webshell::find_page(c.pages, "/assets/shell.js"), nullptr);
}

// Both variables are cleared first, so the endpoint and key come from the build's own values
// rather than from whatever the environment holds.
TEST(EmbeddedConfig, AsksTheReleaseServerOverHttpsWithAMinisignKey) {
  unsetenv("TALLYHALL_UPDATE_HOST");
  unsetenv("TALLYHALL_UPDATE_PUBLIC_KEY");
  ConfigBuild build = make_embedded_config();
  ASSERT_TRUE(build.config.has_value()) << build.error;
  const UpdaterSettings& u = build.config->updater;
  EXPECT_TRUE(u.active && u.dialog);
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_EQ(u.endpoints[0], "https://" TALLYHALL_TEST_UPDATE_HOST "/tallyhall-client/release.json");
  // Beyond its length, the key text must read as a minisign public key; the reading's error is
  // printed if it does not.
  EXPECT_EQ(u.public_key.size(), 152u);
  KeyRead key = read_minisign_public_key(u.public_key);
  EXPECT_TRUE(key.key.has_value()) << key.error;
}

#ifdef TALLYHALL_AUTOMATION
TEST(EmbeddedConfig, AnAutomationBuildTakesTheReleaseServerFromTheEnvironment) {
  struct Case {
    const char* host;
    bool usable;
  };
  const Case cases[] = {
      {"127.0.0.1:8443", true},     {"[::1]:8443", true},
      {"releases.example", true},   {"evil.example/x", false},
      {"user@evil.example", false}, {"evil.example?x", false},
      {"evil.example#x", false},    {"a b", false},
  };
  for (const Case& c : cases) {
    setenv("TALLYHALL_UPDATE_HOST", c.host, 1);
    ConfigBuild build = make_embedded_config();
    EXPECT_EQ(build.config.has_value(), c.usable) << c.host << " -> " << build.error;
    if (build.config) {
      EXPECT_EQ(build.config->updater.endpoints.at(0),
                std::string("https://") + c.host + "/tallyhall-client/release.json");
    }
  }
  // Unset again so that later tests build with the default host.
  unsetenv("TALLYHALL_UPDATE_HOST");
}
#endif

// A 256×256 RGBA image: 256·256·4 = 262144 bytes, with alpha at byte offset 3 of each pixel. The
// corners are transparent, while the centre and a point near the top middle are opaque.
TEST(WindowIcon, IsAnOpaqueTileWithTransparentCorners) {
  auto icon = webshell::draw_window_icon();
  ASSERT_EQ(icon.size(), 262144u);
  auto alpha = [&](int x, int y) { return icon[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(255, 255), 0);
  EXPECT_EQ(alpha(128, 128), 255);
  EXPECT_EQ(alpha(128, 10), 255);
}

// Eight keys, each 64 lowercase hex characters, and all eight must differ.
TEST(InvokeKey, IsFreshHexOf32Bytes) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    std::string key = webshell::make_invoke_key();
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
}  // namespace shell
