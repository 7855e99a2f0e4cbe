// A regular file opened for reading. Opening never blocks: a FIFO, a socket
// or a device is refused at once instead of waiting for a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "level/status.h"

namespace tqm {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Refuses anything but a regular file.
  Status open(const std::string& path);
  // The file's length when it was opened.
  std::uint64_t length() const { return length_; }
  // Reads up to `size` bytes; returns how many were read.
  std::size_t read(std::uint8_t* out, std::size_t size);

 private:
  std::uint64_t length_ = 0;
#ifdef _WIN32
  void* file_ = nullptr;  // FILE*
#else
  int fd_ = -1;
#endif
};

}  // namespace tqm
