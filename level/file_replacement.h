// Replacing a file without ever leaving it half written.
//
// The new contents go to a temporary file beside the target. Only when every
// byte is written and flushed to disk is the temporary file renamed over the
// target; on any failure it is removed and the target stays as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "level/status.h"

namespace tqm {

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary file unless publish() succeeded.
  ~FileReplacement();

  // Creates the temporary file for `targetPath`. When the target is a
  // symbolic link, the file it points to is the one that will be replaced.
  Status open(const std::string& targetPath);
  Status write(std::span<const std::uint8_t> bytes);
  // Flushes the temporary file to disk, renames it over the target, and
  // flushes the folder so that the new name is on disk too.
  Status commit();

 private:
  // Flushes the temporary file to disk and closes it.
  Status finishWriting();
  // Renames the finished temporary file over the target.
  Status publish();
  Status failure(int systemError) const;
  void discard();

  std::string requestedPath_;
  std::string targetPath_;
  std::string tempPath_;
  int tempSlot_ = -1;  // in the list of temporary files (temporary_files.h)
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Replaces the file at `path` with `bytes` through a FileReplacement.
Status replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tqm
