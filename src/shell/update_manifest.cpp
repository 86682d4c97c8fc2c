/*
 * Turns the fetched manifest text into an UpdateManifest, or gives a reason at the first problem
 * it meets. It rejects text that is not JSON or not an object, a required key that is missing or
 * not a text, a version that does not parse, and a malformed platform entry. text_at does the key
 * checks and writes into the shared error text. read.manifest is set only at the end, so any
 * failure leaves it empty. this_platform gives the key that the check looks up in platforms.
 */
#include "shell/update_manifest.h"

#include <nlohmann/json.hpp>

#include "webshell/core/json_reader.h"

namespace shell {
namespace {

using nlohmann::json;

// The text under `key`, or the reason why it is missing or not a text.
std::optional<std::string> text_at(const json& object, const char* key, bool required,
                                   std::string& error, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) error = where + " has no \"" + key + "\"";
    // A missing optional key gives an empty text, so only nullopt marks a failure.
    return required ? std::nullopt : std::optional<std::string>("");
  }
  if (!it->is_string()) {
    error = where + "'s \"" + key + "\" is not a text";
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

ManifestRead read_update_manifest(std::string_view text) {
  ManifestRead read;
  // Outside JSON: read with the bounded reader, like every other.
  webshell::JsonRead manifest = webshell::read_json(text);
  if (!manifest) {
    read.error = "the manifest is not JSON (" + manifest.error + ")";
    return read;
  }
  const json& root = *manifest.value;
  if (!root.is_object()) {
    read.error = "the manifest is not a JSON object";
    return read;
  }
  UpdateManifest m;
  std::string& error = read.error;
  auto version = text_at(root, "version", true, error, "the manifest");
  auto notes = text_at(root, "notes", false, error, "the manifest");
  auto date = text_at(root, "pub_date", false, error, "the manifest");
  // All three text_at calls run before this check, so when more than one key fails, the error
  // holds the last failure's text.
  if (!version || !notes || !date) return read;
  auto parsed = parse_semantic_version(*version);
  if (!parsed) {
    error = "the manifest's version `" + *version + "` is not a semantic version";
    return read;
  }
  m.version_text = *version;
  m.version = std::move(*parsed);
  m.notes = std::move(*notes);
  m.pub_date = std::move(*date);

  auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object()) {
    error = "the manifest has no object \"platforms\"";
    return read;
  }
  // The first bad entry ends the read. An empty platforms object is accepted, and the check then
  // finds no package for its platform.
  for (const auto& [name, entry] : platforms->items()) {
    std::string where = "the platform \"" + name + "\"";
    if (!entry.is_object()) {
      error = where + " is not a JSON object";
      return read;
    }
    auto url = text_at(entry, "url", true, error, where);
    auto signature = text_at(entry, "signature", true, error, where);
    if (!url || !signature) return read;
    PlatformRelease release{std::move(*url), std::move(*signature)};
    // with_elevated_task stays false when it is absent; when present, it must be a JSON boolean.
    if (auto elevated = entry.find("with_elevated_task"); elevated != entry.end()) {
      if (!elevated->is_boolean()) {
        error = where + "'s \"with_elevated_task\" is not a boolean";
        return read;
      }
      release.with_elevated_task = elevated->get<bool>();
    }
    m.platforms.emplace(name, std::move(release));
  }
  read.manifest = std::move(m);
  return read;
}

std::string this_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  // Any other architecture gets this key, and the check then reports no package unless the
  // manifest offers one under this name.
  return "linux-unknown";
#endif
}

}  // namespace shell
