/*
 * Path texts are worked on purely as strings under POSIX rules. split_path yields the non-empty
 * components, and normalize_path rebuilds a path from them, dropping "." and folding "..".
 * join_paths and resolve_paths both finish through normalize_path, and strip_trailing sheds
 * trailing slashes for resolve, dirname and basename. The working folder for resolve comes from
 * the caller.
 */
#include "webshell/core/page_paths.h"

namespace webshell {
namespace {

// A lone "/" is kept so the root survives; "a//" becomes "a".
std::string strip_trailing(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The `<=` lets the loop take the final component after the last separator; "/a//b" gives
  // ["a","b"], and an empty path gives no parts.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool path_is_absolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

std::string normalize_path(const std::string& path) {
  if (path.empty()) return ".";
  bool absolute = path_is_absolute(path);
  bool trailing = path.back() == '/';
  std::vector<std::string> kept;
  for (auto& c : split_path(path)) {
    if (c == ".") continue;
    // A ".." cancels the previous kept component unless that is itself "..". At the root of an
    // absolute path it is dropped ("/.." is "/"), and in a relative path it is kept ("../../a"
    // stays).
    if (c == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(c);
      }
      continue;
    }
    kept.push_back(c);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // "a/.." leaves nothing and gives "."; "a/../" gives "./".
  if (out.empty()) return trailing ? "./" : ".";
  // A trailing slash is restored except on the bare root.
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  // Empty parts are skipped, and all-empty gives "."; {"a","/b"} joins to "a//b" and normalises to
  // "a/b".
  return joined.empty() ? "." : normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string resolved;
  // Parts are walked from the last one back, stopping at the first absolute one:
  // {"/x","y","/z","w"} gives "/z/w".
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (path_is_absolute(*it)) break;
  }
  // A relative result is prefixed with `cwd`; it stays relative if `cwd` is.
  if (!path_is_absolute(resolved)) resolved = cwd + "/" + resolved;
  return strip_trailing(normalize_path(resolved));
}

std::string path_dirname(const std::string& path) {
  if (path.empty()) return ".";
  std::string p = strip_trailing(path);
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a" gives "/".
  if (slash == 0) return "/";
  // Slashes doubled before the last component are stripped as well: "a//b" gives "a".
  return strip_trailing(p.substr(0, slash));
}

std::string path_basename(const std::string& path, const std::string& ext) {
  std::string p = strip_trailing(path);
  // The root has no base name.
  if (p == "/") return "";
  auto slash = p.rfind('/');
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  // The suffix is removed only when the name is longer than it: "a.txt" with ".txt" gives "a", but
  // ".txt" stays ".txt".
  if (!ext.empty() && base.size() > ext.size() &&
      base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
    base.resize(base.size() - ext.size());
  return base;
}

std::string path_extname(const std::string& path) {
  std::string base = path_basename(path, "");
  auto dot = base.rfind('.');
  // A dot at the start, as in ".bashrc", is no extension; "a.tar.gz" gives ".gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

}  // namespace webshell
