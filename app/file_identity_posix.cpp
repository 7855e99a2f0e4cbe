/*
 * Names a file by device and inode when stat succeeds, so every path to one file agrees; otherwise
 * by its absolute path with existing parts resolved, or as given when resolving fails.
 */
#include <sys/stat.h>

#include <filesystem>

#include "app/file_identity.h"

namespace tqm {

std::string fileIdentity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  return "path " + (error ? path : resolved.string());
}

}  // namespace tqm
