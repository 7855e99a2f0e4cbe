// Replacing a file without ever leaving it half written.
//
// The new contents go to a temporary file beside the target. Only when every
// byte is written and flushed to disk is the temporary file renamed over the
// target; on any failure it is removed and the target stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tqm {

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~FileReplacement();

  // Creates the temporary file for `targetPath`. When the target is a
  // symbolic link, the file it points to is the one that will be replaced.
  bool open(const std::string& targetPath);
  bool write(const std::uint8_t* data, std::size_t size);
  // Flushes the temporary file to disk and renames it over the target.
  bool commit();

 private:
  void discard();

  std::string targetPath_;
  std::string tempPath_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace tqm
