#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "level/file_replacement.h"

namespace tqm {
namespace {

// The longest part of the target's name that goes into the temporary file's
// name, so that the temporary name stays within the file system's limit.
constexpr std::size_t kMaxNameInTemp = 200;
constexpr int kMaxLinkHops = 40;

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `path` to the file they finally name, which
// need not exist yet.
std::string followLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
    if (length < 0) return path;
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : directoryOf(path) + "/" + next;
  }
  return path;
}

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the new file the permission bits (and, where allowed, the owner) of
// the file it replaces, or those of a newly created file.
bool copyAttributes(int fd, const std::string& target) {
  struct stat info {};
  if (stat(target.c_str(), &info) != 0) {
    return fchmod(fd, static_cast<mode_t>(0666) & ~currentUmask()) == 0;
  }
  if (fchown(fd, info.st_uid, info.st_gid) != 0) {
    // Only a privileged process may give the file away; the bits still apply.
  }
  return fchmod(fd, info.st_mode & 07777) == 0;
}

void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::open(const std::string& targetPath) {
  targetPath_ = followLinks(targetPath);
  // A file the user may not write, such as a level marked read-only, is not
  // replaced either, as opening it for writing would fail.
  if (access(targetPath_.c_str(), F_OK) == 0 && access(targetPath_.c_str(), W_OK) != 0) return false;
  tempPath_ = directoryOf(targetPath_) + "/." + nameOf(targetPath_).substr(0, kMaxNameInTemp) + ".XXXXXX";
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    tempPath_.clear();
    return false;
  }
  return copyAttributes(fd_, targetPath_);
}

bool FileReplacement::write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FileReplacement::commit() {
  const int fd = fd_;
  fd_ = -1;
  const bool synced = fsync(fd) == 0;
  if (close(fd) != 0 || !synced) return false;
  if (std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return false;
  tempPath_.clear();
  syncDirectory(directoryOf(targetPath_));
  return true;
}

void FileReplacement::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

}  // namespace tqm
