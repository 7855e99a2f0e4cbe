/*
 * Opens a file for reading without blocking on a FIFO and checks through fstat that the descriptor
 * is a regular file. It then turns blocking back on, so that reads fill the buffer as far as the
 * file allows.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "level/input_file.h"

namespace tqm {

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

Status InputFile::open(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return Status::CannotOpen(path, {errno, std::system_category()});
  struct stat info {};
  // On a failure after the open, fd_ stays set and the destructor closes it.
  if (fstat(fd_, &info) != 0) return Status::CannotOpen(path, {errno, std::system_category()});
  if (S_ISDIR(info.st_mode)) return Status::CannotOpen(path, {EISDIR, std::system_category()});
  if (!S_ISREG(info.st_mode)) return Status::CannotOpen(path, {});
  // O_NONBLOCK is needed only for the open itself, so reads block normally once the type check has
  // passed.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Status::CannotOpen(path, {errno, std::system_category()});
  }
  length_ = static_cast<std::uint64_t>(info.st_size);
  return Status::OK();
}

std::size_t InputFile::read(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::read(fd_, out + done, size - done);
    if (count < 0 && errno == EINTR) continue;
    // Zero means end of file and a negative count another error; either way the bytes read so far
    // are returned.
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

}  // namespace tqm
