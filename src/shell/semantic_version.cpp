/*
 * Parses and orders semantic versions. parse_semantic_version splits off the build part after the
 * first "+", then the pre-release after the first "-" of what remains, checks each with
 * identifiers, and reads three dot-separated decimal numbers into uint32 fields with from_chars.
 * compare_semantic_versions orders by the three numbers, then puts a release after its
 * pre-releases, then compares pre-release identifiers in turn through compare_identifiers.
 */
#include "shell/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace shell {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Splits dot-separated identifiers; each must be non-empty and of [0-9A-Za-z-]. Numeric ones
// may not have leading zeros when `numbers_strict` (pre-release), but may in build metadata.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numbers_strict) {
  std::vector<std::string> found;
  for (;;) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // Refuses an empty text, two dots in a row, and a dot at either end.
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!is_identifier_char(c)) return std::nullopt;
    // E.g. "01" is refused here, while "0" and "0a" pass.
    if (numbers_strict && part.size() > 1 && part[0] == '0' && all_digits(part))
      return std::nullopt;
    found.emplace_back(part);
    if (dot == std::string_view::npos) return found;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  bool a_number = all_digits(a);
  bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Without leading zeros the longer number is the larger; no overflow for long ones.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier comes before any alphanumeric one.
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The build part is cut first, so a "-" inside it, as in "1.0.0+x-y", is never taken as a
  // pre-release.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  // Only the first "-" splits, so "1.0.0-rc-1" has the single identifier "rc-1".
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.prerelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    // Refuses a missing number and a leading zero, as in "01", while "0" alone passes.
    if (at == start || (at - start > 1 && text[start] == '0')) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + at, *parts[i]);
    // from_chars reports out of range above 4294967295, which refuses the text.
    if (ec != std::errc() || end != text.data() + at) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return v;
}

std::strong_ordering compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release comes after its pre-releases.
  bool a_release = a.prerelease.empty();
  bool b_release = b.prerelease.empty();
  // When either lacks a pre-release, true ordering after false puts the release last; two releases
  // compare equal.
  if (a_release || b_release) return a_release <=> b_release;
  std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // E.g. 1.0.0-alpha comes before 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace shell
