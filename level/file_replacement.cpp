/*
 * Replaces a file through a FileReplacement in a fixed order (open, write, then commit, which
 * flushes before publishing), stopping at the first failing Status.
 */
#include "level/file_replacement.h"

namespace tqm {

Status FileReplacement::commit() {
  Status status = finishWriting();
  if (status.ok()) status = publish();
  return status;
}

Status replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  FileReplacement replacement;
  Status status = replacement.open(path);
  if (status.ok()) status = replacement.write(bytes);
  if (status.ok()) status = replacement.commit();
  return status;
}

}  // namespace tqm
