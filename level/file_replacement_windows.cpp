/*
 * Carries out FileReplacement with the Win32 ANSI calls. open creates an empty, uniquely named
 * file in the target's folder and opens it for writing. write sends the bytes in chunks. commit
 * flushes, closes and moves the file over the target. discard closes and deletes whatever is left
 * of the temporary file.
 */
#include <windows.h>

#include <array>

#include "level/file_replacement.h"

namespace tqm {
namespace {

// Splits at the last '/', '\' or ':', and a drive letter keeps its colon: "C:a.lvl" gives "C:",
// "C:\x\a.lvl" gives "C:\x", and "\a.lvl" gives "\".
std::string directoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\:");
  if (separator == std::string::npos) return ".";
  if (path[separator] == ':') return path.substr(0, separator + 1);
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::open(const std::string& targetPath) {
  targetPath_ = targetPath;
  std::array<char, MAX_PATH> temp{};
  // Creates an empty file with a unique name beside the target.
  if (GetTempFileNameA(directoryOf(targetPath).c_str(), "tqm", 0, temp.data()) == 0) return false;
  tempPath_ = temp.data();
  // TRUNCATE_EXISTING opens the file GetTempFileNameA has just made and fails if that file is
  // gone; share mode 0 keeps others from opening it meanwhile.
  handle_ = CreateFileA(tempPath_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    handle_ = nullptr;
    return false;
  }
  return true;
}

bool FileReplacement::write(const std::uint8_t* data, std::size_t size) {
  // WriteFile takes a DWORD count, so at most 2^30 bytes go per call; a 3 GiB write takes three
  // calls.
  constexpr std::size_t kLargestWrite = 1u << 30;
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(size < kLargestWrite ? size : kLargestWrite);
    DWORD written = 0;
    // A call that writes nothing counts as a failure, so the loop cannot spin for ever.
    if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool FileReplacement::commit() {
  // handle_ is cleared first so that discard never closes this handle a second time; tempPath_ is
  // kept until the move succeeds, so a failed commit still leaves the temporary file for discard
  // to delete.
  HANDLE handle = handle_;
  handle_ = nullptr;
  const bool flushed = FlushFileBuffers(handle) != FALSE;
  if (!CloseHandle(handle) || !flushed) return false;
  if (!MoveFileExA(tempPath_.c_str(), targetPath_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  // The temporary name now belongs to the target, so discard must find nothing to delete.
  tempPath_.clear();
  return true;
}

void FileReplacement::discard() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  if (!tempPath_.empty()) {
    DeleteFileA(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace tqm
