// Semantic versions: the built-in version and the one a release manifest offers, read and
// ordered by the rules of Semantic Versioning 2.0.0.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-", if any
  std::string build;                    // after "+"; plays no part in the order
};

// "MAJOR.MINOR.PATCH", optionally followed by "-" and pre-release identifiers and by "+" and
// build identifiers; numbers are decimal without leading zeros. Nothing for any other text.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: the three numbers in turn; then a version with a pre-release comes before the
// same version without one, and pre-releases compare identifier by identifier (numbers by
// value and before words, words in ASCII order, the shorter list first when one is a prefix
// of the other). Build identifiers are ignored, so two versions may be equivalent and differ.
std::strong_ordering compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace shell
