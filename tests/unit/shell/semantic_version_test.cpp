// Semantic versions as the update check reads and orders them.
#include <gtest/gtest.h>

#include "shell/semantic_version.h"

namespace shell {
namespace {

TEST(SemanticVersion, ReadsReleasesPreReleasesAndBuildsAndNothingElse) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Numeric parts may not have leading zeros ("0.07.0", "1.0.0-01"), but build identifiers may
  // ("1.0.0+001"). 4294967295 passes as a major in the next test, while 99999999999 does not.
  const Case cases[] = {
      {"0.7.0", true},
      {"12.340.5", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x-y.7.z.92", true},
      {"1.0.0+20130313", true},
      {"1.0.0-beta+exp.sha", true},
      {"1.0.0+001", true},
      {"1.0.0-0", true},
      {"", false},
      {"0.7", false},
      {"0.7.0.1", false},
      {"0.07.0", false},
      {"v0.7.0", false},
      {"0.7.x", false},
      {"0..7", false},
      {"0.7.0 ", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"1.0.0-01", false},
      {"1.0.0-a..b", false},
      {"1.0.0-a_b", false},
      {"1.0.0+a+b", false},
      {"99999999999.0.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.valid) << c.text;
}

// Numeric identifiers compare as numbers (beta.2 before beta.11, 9 before 10) and come before
// alphanumeric ones (10 before a). A pre-release comes before its release, and fewer identifiers
// come before more when the rest are equal (alpha before alpha.1).
TEST(SemanticVersion, OrdersByPrecedence) {
  // Each version comes before the next one.
  const char* ascending[] = {
      "0.6.12",      "0.7.0-rc.1",    "0.7.0",
      "0.7.1",       "0.9.0",         "0.10.0",
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.1.0",       "2.0.0-9",       "2.0.0-10",
      "2.0.0-a",     "2.0.0",         "4294967295.0.0",
  };
  // i + 1 < size stops before the last element, so each adjacent pair is compared in both
  // directions.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semantic_version(ascending[i]);
    auto b = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(compare_semantic_versions(*a, *b), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_semantic_versions(*b, *a), std::strong_ordering::greater)
        << ascending[i + 1] << " > " << ascending[i];
  }
}

// Everything after "+" is ignored in comparison, so versions that differ only there compare equal.
TEST(SemanticVersion, BuildIdentifiersDoNotCount) {
  const char* same[][2] = {{"0.7.0", "0.7.0"},
                           {"0.7.0+1", "0.7.0"},
                           {"0.7.0+a", "0.7.0+b"},
                           {"1.0.0-rc.1+x", "1.0.0-rc.1"}};
  for (const auto& pair : same) {
    auto a = parse_semantic_version(pair[0]);
    auto b = parse_semantic_version(pair[1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semantic_versions(*a, *b), std::strong_ordering::equal)
        << pair[0] << " = " << pair[1];
  }
}

}  // namespace
}  // namespace shell
