// The release manifest that the update check fetches: the version offered, its notes and date,
// and per platform the package's address and signature.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/semantic_version.h"

namespace shell {

struct PlatformRelease {
  std::string url;                  // where the package is
  std::string signature;            // Base64 of the package's minisign signature file
  bool with_elevated_task = false;  // a Windows installer's matter; read and kept, not used here
};

struct UpdateManifest {
  std::string version_text;  // as the manifest writes it, for the question to the user
  SemanticVersion version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, PlatformRelease, std::less<>> platforms;
};

// Reads the manifest: a JSON object with "version" (a semantic version),
// "platforms" (an object of objects, each with the texts "url" and "signature" and an optional
// boolean "with_elevated_task"), and the optional texts "notes" and "pub_date". Other keys are
// ignored. Gives the reason when the text is no such manifest.
struct ManifestRead {
  std::optional<UpdateManifest> manifest;
  std::string error;
};
ManifestRead read_update_manifest(std::string_view text);

// The platform key of this build, e.g. "linux-x86_64".
std::string this_platform();

}  // namespace shell
