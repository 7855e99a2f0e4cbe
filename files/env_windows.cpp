#include <windows.h>

#include <array>

#include "level/file_replacement.h"
#include "level/temporary_files.h"

namespace tqm {
namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\:");
  if (separator == std::string::npos) return ".";
  if (path[separator] == ':') return path.substr(0, separator + 1);
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

Status FileReplacement::failure(int systemError) const {
  return Status::CannotSave(requestedPath_, {systemError, std::system_category()});
}

Status FileReplacement::open(const std::string& targetPath) {
  requestedPath_ = targetPath;
  targetPath_ = targetPath;
  std::array<char, MAX_PATH> temp{};
  // A Ctrl+C handler on another thread waits for the file to be noted.
  const TemporaryFileCreation creation;
  if (!creation.allowed()) return failure(ERROR_OPERATION_ABORTED);
  // Creates an empty file with a unique name beside the target.
  if (GetTempFileNameA(directoryOf(targetPath).c_str(), "tqm", 0, temp.data()) == 0) {
    return failure(static_cast<int>(GetLastError()));
  }
  tempPath_ = temp.data();
  tempSlot_ = registerTemporaryFile(tempPath_);
  // Shared for deletion, so that the Ctrl+C handler can remove the file
  // while it is being written: it goes when the program ends.
  handle_ = CreateFileA(tempPath_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    handle_ = nullptr;
    return failure(static_cast<int>(GetLastError()));
  }
  return Status::OK();
}

Status FileReplacement::write(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kLargestWrite = 1u << 30;
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(size < kLargestWrite ? size : kLargestWrite);
    DWORD written = 0;
    if (!WriteFile(handle_, data, chunk, &written, nullptr)) return failure(static_cast<int>(GetLastError()));
    if (written == 0) return failure(ERROR_WRITE_FAULT);
    data += written;
    size -= written;
  }
  return Status::OK();
}

Status FileReplacement::finishWriting() {
  HANDLE handle = handle_;
  handle_ = nullptr;
  if (!FlushFileBuffers(handle)) {
    const auto error = static_cast<int>(GetLastError());
    CloseHandle(handle);
    return failure(error);
  }
  if (!CloseHandle(handle)) return failure(static_cast<int>(GetLastError()));
  return Status::OK();
}

Status FileReplacement::publish() {
  if (!MoveFileExA(tempPath_.c_str(), targetPath_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return failure(static_cast<int>(GetLastError()));
  }
  unregisterTemporaryFile(tempSlot_);
  tempSlot_ = -1;
  tempPath_.clear();
  return Status::OK();
}

void FileReplacement::discard() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  if (!tempPath_.empty()) {
    DeleteFileA(tempPath_.c_str());
    unregisterTemporaryFile(tempSlot_);
    tempSlot_ = -1;
    tempPath_.clear();
  }
}

}  // namespace tqm
