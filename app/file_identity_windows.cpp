#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/file_identity.h"

namespace tqm {

// Windows file names are compared without letter case; the resolved path
// stands for the file whether or not it exists.
std::string fileIdentity(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  std::string identity = error ? path : resolved.string();
  std::transform(identity.begin(), identity.end(), identity.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "path " + identity;
}

}  // namespace tqm
