/*
 * Opens the file through the C library in binary mode and checks its type with _fstat64 on the
 * stream's descriptor. Errors come from errno set by the C runtime, so they use the generic
 * category.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "level/input_file.h"

namespace tqm {
namespace {

std::FILE* asFile(void* file) { return static_cast<std::FILE*>(file); }

}  // namespace

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(asFile(file_));
}

Status InputFile::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return Status::CannotOpen(path, {errno, std::generic_category()});
  struct _stat64 info {};
  if (_fstat64(_fileno(asFile(file_)), &info) != 0) return Status::CannotOpen(path, {errno, std::generic_category()});
  if ((info.st_mode & _S_IFMT) == _S_IFDIR) return Status::CannotOpen(path, {EISDIR, std::generic_category()});
  if ((info.st_mode & _S_IFMT) != _S_IFREG) return Status::CannotOpen(path, {});
  length_ = static_cast<std::uint64_t>(info.st_size);
  return Status::OK();
}

// fread returns fewer than size bytes at end of file or on an error, without saying which.
std::size_t InputFile::read(std::uint8_t* out, std::size_t size) { return std::fread(out, 1, size, asFile(file_)); }

}  // namespace tqm
