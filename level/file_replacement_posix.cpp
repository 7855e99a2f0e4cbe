#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "level/file_replacement.h"
#include "level/temporary_files.h"

namespace tqm {
namespace {

// The longest part of the target's name that goes into the temporary file's
// name, so that the temporary name stays within the file system's limit.
constexpr std::size_t kMaxNameInTemp = 200;
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;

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
    if (length <= 0) return path;
    std::string next(target.data(), static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : directoryOf(path) + "/" + next;
  }
  return path;
}

// Six characters for a temporary name that no other thread or process of
// this program picks at the same moment.
std::string uniqueTag() {
  static std::atomic<std::uint64_t> counter{0};
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t value = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull +
                        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
                        counter.fetch_add(1) * 0xBF58476D1CE4E5B9ull;
  value ^= value >> 31;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag.push_back(kLetters[value % (sizeof kLetters - 1)]);
    value /= sizeof kLetters - 1;
  }
  return tag;
}

// Gives the new file every extended attribute of the old one, POSIX ACLs
// (system.posix_acl_access) included. A file system without them, or an
// attribute this user may not set, does not stop the replacement. Returns 0
// or the errno value of the failure.
int copyExtendedAttributes(const std::string& from, int toFd) {
  std::vector<char> names(1024);
  ssize_t length = 0;
  while ((length = listxattr(from.c_str(), names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (length < 0) return 0;
  std::vector<char> value;
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    const ssize_t size = getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = getxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0) continue;
    if (fsetxattr(toFd, name, value.data(), static_cast<std::size_t>(got), 0) != 0 && errno != ENOTSUP &&
        errno != EPERM) {
      return errno;
    }
  }
  return 0;
}

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signalNumber);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_{};
};

void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FileReplacement::~FileReplacement() { discard(); }

Status FileReplacement::failure(int systemError) const {
  return Status::CannotSave(requestedPath_, {systemError, std::system_category()});
}

Status FileReplacement::open(const std::string& targetPath) {
  requestedPath_ = targetPath;
  targetPath_ = followLinks(targetPath);
  struct stat target {};
  const bool exists = stat(targetPath_.c_str(), &target) == 0;
  // Only a regular file, or nothing, is ever replaced: a device or a FIFO
  // that a link points to stays what it is.
  if (exists && S_ISDIR(target.st_mode)) return failure(EISDIR);
  if (exists && !S_ISREG(target.st_mode)) return Status::CannotSave(requestedPath_, {});
  // A file the user may not write, such as a level marked read-only, is not
  // replaced either, as opening it for writing would fail.
  if (exists && access(targetPath_.c_str(), W_OK) != 0) return failure(errno);

  // A new file gets the mode that the umask leaves of 0666 from the kernel;
  // a replacement starts private and takes the old file's mode below.
  const mode_t createMode = exists ? 0600 : 0666;
  const std::string prefix = directoryOf(targetPath_) + "/." + nameOf(targetPath_).substr(0, kMaxNameInTemp) + ".";
  // No interrupting signal between creating the file and noting it, so
  // that a handler that removes the noted files finds it; and a handler on
  // another thread waits for both.
  const InterruptsHeld held;
  const TemporaryFileCreation creation;
  if (!creation.allowed()) return failure(EINTR);
  for (int attempt = 0; attempt < kMaxNameAttempts && fd_ < 0; ++attempt) {
    const std::string candidate = prefix + uniqueTag();
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd_ >= 0) {
      tempPath_ = candidate;
      tempSlot_ = registerTemporaryFile(tempPath_);
    } else if (errno != EEXIST) {
      return failure(errno);
    }
  }
  if (fd_ < 0) return failure(EEXIST);
  if (!exists) return Status::OK();
  if (fchown(fd_, target.st_uid, target.st_gid) != 0) {
    // Only a privileged process may give the file away; the mode still applies.
  }
  if (fchmod(fd_, target.st_mode & 07777) != 0) return failure(errno);
  const int error = copyExtendedAttributes(targetPath_, fd_);
  return error == 0 ? Status::OK() : failure(error);
}

Status FileReplacement::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return Status::OK();
}

Status FileReplacement::finishWriting() {
  const int fd = fd_;
  fd_ = -1;
  if (fsync(fd) != 0) {
    const int error = errno;
    close(fd);
    return failure(error);
  }
  if (close(fd) != 0) return failure(errno);
  return Status::OK();
}

Status FileReplacement::publish() {
  if (std::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return failure(errno);
  unregisterTemporaryFile(tempSlot_);
  tempSlot_ = -1;
  tempPath_.clear();
  syncDirectory(directoryOf(targetPath_));
  return Status::OK();
}

void FileReplacement::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    unregisterTemporaryFile(tempSlot_);
    tempSlot_ = -1;
    tempPath_.clear();
  }
}

}  // namespace tqm
