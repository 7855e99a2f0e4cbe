// The file seam on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#else
#undef SYS_openat2
#endif
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "files/env.h"
#include "files/temporary_files.h"
#include "files/temporary_names.h"
#include "report/outcome_codes.h"
#include "report/output_names.h"
#include "report/paths.h"

namespace tqm {
namespace {

// The longest part of the target's name that goes into the temporary file's
// name, so that the temporary name stays within the file system's limit.
constexpr std::size_t kMaxNameInTemp = 200;
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;

std::error_code systemError(int error) { return {error, std::system_category()}; }

// A descriptor owned by scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string directoryOf(const std::string& path) {
  const std::size_t start = fileNameStart(path);
  if (start == 0) return ".";
  if (start == 1) return "/";
  return path.substr(0, start - 1);
}

std::string nameOf(const std::string& path) { return path.substr(fileNameStart(path)); }

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampFrom(const struct stat& info) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.file = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modified = nanoseconds(info.st_mtim);
  stamp.changed = nanoseconds(info.st_ctim);
  stamp.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  return stamp;
}

// Where `link`, found in `folderPath`, leads.
std::string linkTarget(const std::string& folderPath, const std::string& target) {
  return target.front() == '/' ? target : folderPath + "/" + target;
}

class PosixFile final : public ReadableFile {
 public:
  PosixFile(UniqueFd fd, const FileStamp& stamp) : fd_(std::move(fd)), stamp_(stamp) {}
  const FileStamp& stamp() const override { return stamp_; }
  Status read(std::uint8_t* out, std::size_t size, std::size_t* got) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t count = ::read(fd_.get(), out + done, size - done);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return CannotOpen(systemError(errno));
      if (count == 0) break;
      done += static_cast<std::size_t>(count);
    }
    *got = done;
    return Status::OK();
  }

 private:
  UniqueFd fd_;
  FileStamp stamp_;
};

// Whether the kernel itself refuses to follow a link in a sticky,
// world-writable folder unless it belongs to the follower or to the
// folder's owner (fs.protected_symlinks), at every step of a path.
bool kernelGuardsSharedFolders() {
  static const bool guarded = [] {
    char value = '0';
    const UniqueFd fd(::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC));
    return fd.valid() && ::read(fd.get(), &value, 1) == 1 && value == '1';
  }();
  return guarded;
}

// Whether the link `link`, found in the folder `folderFd`, may be followed
// by a process that writes: in a sticky, world-writable folder only when it
// belongs to this user or to the folder's owner (the kernel's own rule,
// kept here where the kernel does not keep it).
bool mayFollowWhenWriting(int folderFd, const struct stat& link) {
  struct stat folder {};
  if (fstat(folderFd, &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// How a folder of a path is opened.
struct FolderWalk {
  bool writing = false;  // the shared-folder rule holds for every link followed
  bool create = false;   // missing folders are made
};

// Opens the folder `folder`, of which the first `named` characters were
// named by the user. Links there are followed (when writing, under the
// shared-folder rule at every step); below them each folder is opened
// without following a link, and a link there is refused (linkRefused()).
// Opens `path` from `at` through no link at all (and, `beneath`, never
// above `at`), in one call where the kernel has openat2; -1 with errno
// otherwise: ELOOP where a link is met, ENOSYS where the call is missing.
int openThroughNoLink(int at, const char* path, int flags, bool beneath) {
#if defined(SYS_openat2)
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (beneath ? RESOLVE_BENEATH : 0);
  const long fd = syscall(SYS_openat2, at, path, &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // A sandbox may refuse the call itself (EPERM) or not know it.
  if (errno == EPERM || errno == EINVAL) errno = ENOSYS;
  return -1;
#else
  (void)at;
  (void)path;
  (void)flags;
  (void)beneath;
  errno = ENOSYS;
  return -1;
#endif
}

// Opens `path` whole in one call when no link lies anywhere on it and the
// part `below` the part named does not climb (".."): the file that opening
// the part named, links followed, and then `below` through no link would
// give. -1 otherwise (the caller takes that way).
int openWithoutLinks(const std::string& path, std::string_view below, int flags) {
  for (std::size_t start = 0; start <= below.size();) {
    std::size_t end = below.find('/', start);
    if (end == std::string_view::npos) end = below.size();
    if (below.substr(start, end - start) == "..") return -1;
    start = end + 1;
  }
  return openThroughNoLink(AT_FDCWD, path.c_str(), flags, false);
}

// identity()'s text for the file `file` on `device`: a NUL (which no path
// holds) and the two numbers, seven bits a byte, short enough to be held
// in the text itself.
std::string fileIdentity(std::uint64_t device, std::uint64_t file) {
  std::string text(1, '\0');
  for (std::uint64_t number : {device, file}) {
    do {
      text.push_back(static_cast<char>((number & 0x7F) | (number > 0x7F ? 0x80 : 0)));
      number >>= 7;
    } while (number != 0);
  }
  return text;
}

// A folder's names, with the file number and kind its entries give.
struct FolderListing {
  struct Entry {
    ino_t file = 0;
    unsigned char type = DT_UNKNOWN;
  };
  struct Listed {
    std::uint32_t nameAt = 0;
    std::uint32_t nameLength = 0;
    Entry entry;
  };
  // Every name, one after another, and the entries in name order.
  std::string names;
  std::vector<Listed> entries;
  // Whether the folder finds a name in other letters, once asked.
  std::optional<bool> caseBlind;
  // Every name without letter case, made when first asked.
  std::unordered_set<std::u32string> folded;

  std::string_view nameOf(const Listed& listed) const {
    return std::string_view(names).substr(listed.nameAt, listed.nameLength);
  }

  // The entry named `name`; nullptr when the folder does not list it.
  const Entry* find(std::string_view name) const {
    const auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                     [this](const Listed& listed, std::string_view n) { return nameOf(listed) < n; });
    return at != entries.end() && nameOf(*at) == name ? &at->entry : nullptr;
  }

  // Reads the folder open as `folderFd` (left open); false when it cannot.
  bool read(int folderFd) {
    UniqueFd copy(dup(folderFd));
    DIR* folder = copy.valid() ? fdopendir(copy.get()) : nullptr;
    if (folder == nullptr) return false;
    copy.release();
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, closedir);
    rewinddir(folder);
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(folder);
      if (entry == nullptr) break;
      if (!add(entry->d_name, entry->d_ino, entry->d_type)) return false;
    }
    if (errno != 0) return false;
    sortByName();
    return true;
  }

  // Adds an entry as the folder lists it; sortByName once all are in.
  // False, and nothing added, past what a listing holds (4 GiB of names).
  bool add(std::string_view name, ino_t file, unsigned char type) {
    if (name.size() > UINT32_MAX - names.size()) return false;
    entries.push_back(
        {static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()), Entry{file, type}});
    names += name;
    return true;
  }
  void sortByName() {
    std::sort(entries.begin(), entries.end(),
              [this](const Listed& a, const Listed& b) { return nameOf(a) < nameOf(b); });
  }

  // Whether the folder open as `folderFd` may find `name`, which it does
  // not list: under another spelling, where it finds names in other
  // letters (FAT, exFAT, a case-folding folder).
  bool mayFind(int folderFd, std::string_view name) {
    if (!caseBlind) caseBlind = findsOtherLetters(folderFd);
    return *caseBlind && holdsWithoutCase(name);
  }

  // Asks the folder for a name it holds, in other letters: one look.
  bool findsOtherLetters(int folderFd) const {
    for (const Listed& listed : entries) {
      std::string other(nameOf(listed));
      bool changed = false;
      for (char& c : other) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
          c = static_cast<char>(c ^ 0x20);
          changed = true;
        }
      }
      if (!changed || find(other) != nullptr) continue;
      struct stat info {};
      if (fstatat(folderFd, other.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
      if (errno == ENOENT) return false;
    }
    return true;  // nothing to tell by: as if it did
  }

  // Whether a name there differs from `name` at most in letter case.
  bool holdsWithoutCase(std::string_view name) {
    if (folded.empty()) {
      for (const Listed& listed : entries) folded.insert(nameOrderKey(nameOf(listed)));
    }
    return folded.contains(nameOrderKey(name));
  }
};

// The part of `folder` below its first `named` characters, without the
// separators that begin it.
std::string_view belowNamed(std::string_view folder, std::size_t named) {
  std::string_view below = named >= folder.size() ? std::string_view() : folder.substr(named);
  while (!below.empty() && below.front() == '/') below.remove_prefix(1);
  return below;
}

// openFolder in two calls where the kernel allows: the part named, then
// the rest beneath it through no link. False when it cannot be done so (no
// openat2; a link in the part named that the shared-folder rule must judge):
// the caller goes one folder at a time.
bool openFolderQuickly(const std::string& folder, std::size_t named, FolderWalk how, UniqueFd* out, Status* status) {
  if (how.create) return false;
  const std::string namedPart = folder.substr(0, std::min(named, folder.size()));
  const char* start = namedPart.empty() ? "." : namedPart.c_str();
  constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  UniqueFd root;
  if (!how.writing || kernelGuardsSharedFolders()) {
    root.reset(::open(start, kFolder));
  } else {
    // No link on the way: no rule to apply.
    root.reset(openThroughNoLink(AT_FDCWD, start, kFolder, false));
    if (!root.valid() && (errno == ELOOP || errno == ENOSYS)) return false;
  }
  if (!root.valid()) {
    *status = Status(kCannotOpen, Stage::kReading).setSystemError(systemError(errno));
    return true;
  }
  const std::string below(belowNamed(folder, named));
  if (below.empty()) {
    *out = std::move(root);
    *status = Status::OK();
    return true;
  }
  UniqueFd fd(openThroughNoLink(root.get(), below.c_str(), kFolder, true));
  if (!fd.valid() && errno == ENOSYS) return false;
  if (!fd.valid()) {
    *status = Status(kCannotOpen, Stage::kReading)
                  .setSystemError(errno == ELOOP || errno == EXDEV ? linkRefused() : systemError(errno));
    return true;
  }
  *out = std::move(fd);
  *status = Status::OK();
  return true;
}

Status openFolder(const std::string& folder, std::size_t named, FolderWalk how, UniqueFd* out) {
  const bool wholeNamed = named >= folder.size();
  if (wholeNamed && !how.create && (!how.writing || kernelGuardsSharedFolders())) {
    out->reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return out->valid() ? Status::OK() : Status(kCannotOpen, Stage::kReading).setSystemError(systemError(errno));
  }
  if (Status quick; openFolderQuickly(folder, named, how, out, &quick)) return quick;
  struct Part {
    std::string name;
    bool followed;  // a link here may be followed
  };
  std::vector<Part> parts;  // the folders still to open, the next one last
  const auto addParts = [&parts](std::string_view path, std::size_t namedLength) {
    std::vector<Part> added;
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view name = path.substr(start, end - start);
      if (!name.empty() && name != ".") added.push_back({std::string(name), end <= namedLength});
      start = end + 1;
    }
    parts.insert(parts.end(), added.rbegin(), added.rend());
  };
  const auto failure = [](int error) {
    return Status(kCannotOpen, Stage::kReading).setSystemError(systemError(error));
  };
  addParts(folder, named);
  UniqueFd fd(::open(!folder.empty() && folder.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failure(errno);
  int hops = 0;
  while (!parts.empty()) {
    const Part part = std::move(parts.back());
    parts.pop_back();
    UniqueFd next(openat(fd.get(), part.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() && errno == ENOENT && how.create) {
      if (mkdirat(fd.get(), part.name.c_str(), 0777) != 0 && errno != EEXIST) return failure(errno);
      next.reset(openat(fd.get(), part.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (next.valid()) {
      fd = std::move(next);
      continue;
    }
    const int error = errno;
    struct stat info {};
    if ((error != ELOOP && error != ENOTDIR) || fstatat(fd.get(), part.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return failure(error);
    }
    if (!part.followed) return Status(kCannotOpen, Stage::kReading).setSystemError(linkRefused());
    if (how.writing && !mayFollowWhenWriting(fd.get(), info)) return failure(EACCES);
    if (++hops > kMaxLinkHops) return failure(ELOOP);
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t length = readlinkat(fd.get(), part.name.c_str(), target.data(), target.size() - 1);
    if (length <= 0) return failure(length < 0 ? errno : ENOENT);
    const std::string_view leadsTo(target.data(), static_cast<std::size_t>(length));
    if (leadsTo.front() == '/') {
      fd.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fd.valid()) return failure(errno);
    }
    addParts(leadsTo, std::string_view::npos);
  }
  *out = std::move(fd);
  return Status::OK();
}

// The folder a thread holds open (PosixEnv::holdFolders): the path of the
// files read there up to their names, how much of it was named, how many
// were read there one after another, and the folder once it is held.
struct HeldFolder {
  std::string folder;
  std::size_t named = 0;
  std::size_t reads = 0;
  UniqueFd fd;
};

// How many files of one folder a thread reads by their paths before it
// holds the folder: opening and closing a folder costs about what
// resolving the whole paths of several files does, so that a folder of a
// few levels is not held at all.
constexpr std::size_t kReadsBeforeHolding = 8;

// The calling thread's held folder while it holds one. Each thread's own.
thread_local HeldFolder* heldFolder = nullptr;

class PosixFolderHold final : public FolderHold {
 public:
  PosixFolderHold() : outer_(std::exchange(heldFolder, &held_)) {}
  ~PosixFolderHold() override { heldFolder = outer_; }
  PosixFolderHold(const PosixFolderHold&) = delete;
  PosixFolderHold& operator=(const PosixFolderHold&) = delete;

 private:
  HeldFolder held_;
  HeldFolder* outer_;  // a hold made before on this thread
};

// The same failure as a failure to save.
Status asSaveFailure(const Status& status) { return status.ok() ? status : CannotSave(status.systemError()); }

// The file a replacement of a path writes: an open descriptor of its folder
// and its name there, once every link was followed. Links are followed here,
// not by the kernel, and so under the kernel's own rule for links in shared
// folders: in a sticky, world-writable folder a link is followed only when
// it belongs to this user or to the folder's owner. Below the part of the
// path named, no link is followed.
struct ResolvedOutput {
  std::string path;  // as the links were followed
  UniqueFd folder;
  std::string folderPath;
  std::string name;
  bool exists = false;
  struct stat info {};
};

Status resolveOutput(const FilePath& requested, ResolvedOutput* out) {
  std::string path = requested.text;
  std::size_t named = requested.named;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    out->path = path;
    out->folderPath = directoryOf(path);
    out->name = nameOf(path);
    if (out->name.empty() || out->name == "." || out->name == "..") return CannotSave(systemError(EISDIR));
    const std::size_t folderEnd = fileNameStart(path);
    const Status opened = openFolder(folderEnd == 0 ? std::string() : path.substr(0, folderEnd), named,
                                     FolderWalk{.writing = true}, &out->folder);
    if (!opened.ok()) return asSaveFailure(opened);
    if (fstatat(out->folder.get(), out->name.c_str(), &out->info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return CannotSave(systemError(errno));
      out->exists = false;
      return Status::OK();
    }
    if (!S_ISLNK(out->info.st_mode)) {
      out->exists = true;
      return Status::OK();
    }
    if (named < path.size()) return CannotSave(linkRefused());
    if (!mayFollowWhenWriting(out->folder.get(), out->info)) return CannotSave(systemError(EACCES));
    std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t length = readlinkat(out->folder.get(), out->name.c_str(), target.data(), target.size() - 1);
    if (length <= 0) return CannotSave(systemError(length < 0 ? errno : ENOENT));
    path = linkTarget(out->folderPath, std::string(target.data(), static_cast<std::size_t>(length)));
    named = std::string::npos;
  }
  return CannotSave(systemError(ELOOP));
}

OutputTarget targetOf(const ResolvedOutput& output) {
  OutputTarget target;
  target.exists = output.exists;
  if (output.exists) target.stamp = stampFrom(output.info);
  target.path = output.path;
  return target;
}

// Only a regular file, or nothing, is ever replaced, and only one this user
// may write.
Status checkReplaceable(const ResolvedOutput& output) {
  if (!output.exists) return Status::OK();
  if (S_ISDIR(output.info.st_mode)) return CannotSave(systemError(EISDIR));
  if (!S_ISREG(output.info.st_mode)) return CannotSave({});
  if (faccessat(output.folder.get(), output.name.c_str(), W_OK, 0) != 0) return CannotSave(systemError(errno));
  return Status::OK();
}

// Metadata the file system cannot hold (FAT has no owners, modes or
// attributes) is no reason to refuse a level.
bool unsupportedHere(int error) { return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM; }

// An attribute that went away between listing and reading it.
bool attributeGone(int error) { return error == ENODATA; }

// Gives the new file every extended attribute of the old one, POSIX ACLs
// (system.posix_acl_access) included. Returns 0 or the errno value of the
// failure.
int copyExtendedAttributes(const std::string& from, int toFd) {
  std::vector<char> names(1024);
  ssize_t length = 0;
  while ((length = llistxattr(from.c_str(), names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  // A file system without attributes has none to keep; any other failure
  // could drop an access list without a word.
  if (length < 0) return unsupportedHere(errno) ? 0 : errno;
  std::vector<char> value;
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    ssize_t got = -1;
    for (int attempt = 0; attempt < 4 && got < 0; ++attempt) {
      const ssize_t size = lgetxattr(from.c_str(), name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      got = lgetxattr(from.c_str(), name, value.data(), value.size());
      // ERANGE: the value grew between the two calls.
      if (got < 0 && errno != ERANGE) break;
    }
    if (got < 0) {
      if (attributeGone(errno) || unsupportedHere(errno)) continue;
      return errno;
    }
    if (fsetxattr(toFd, name, value.data(), static_cast<std::size_t>(got), 0) != 0 && !unsupportedHere(errno)) {
      return errno;
    }
  }
  return 0;
}

// The temporary file of one replacement, removed unless it was renamed.
class TemporaryFile {
 public:
  TemporaryFile(const ResolvedOutput& output, std::uint32_t newMode) : output_(output), newMode_(newMode) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    fd_.reset();
    if (!name_.empty()) {
      unlinkat(output_.folder.get(), name_.c_str(), 0);
      if (note_) note_->forget();
    }
  }

  Status create() {
    // A new file gets the mode that the umask leaves of the source's (as cp
    // gives it), never more; a replacement starts private and takes the old
    // file's mode below.
    const mode_t createMode = output_.exists ? 0600 : static_cast<mode_t>(newMode_ & 0777);
    // Everything the file's note needs is allocated before the file
    // exists: between creating the file and noting it nothing can fail.
    std::string candidate = ".";
    candidate.append(output_.name, 0, kMaxNameInTemp);
    candidate += '.';
    const std::size_t tagAt = candidate.size();
    candidate += "XXXXXX";
    note_.emplace(candidate.size());
    // The file is noted for the signal handlers before any signal can end
    // the program, and a handler on another thread waits for both.
    const TemporaryFileCreation creation;
    if (!creation.allowed()) waitForTheEnd();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
      const std::string tag = temporaryTag("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
      candidate.replace(tagAt, tag.size(), tag);
      fd_.reset(openat(output_.folder.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       createMode));
      if (fd_.valid()) {
        name_.swap(candidate);
        note_->note(output_.folder.get(), name_, {});
        return Status::OK();
      }
      if (errno != EEXIST) return CannotSave(systemError(errno));
    }
    return CannotSave(systemError(EEXIST));
  }

  // The whole file beside the target: made, given the old file's
  // metadata, filled with `bytes`, and noted as written. The one sequence
  // of both the replacement written ahead and the one at a level's turn.
  Status fill(std::span<const std::uint8_t> bytes) {
    Status status = create();
    if (status.ok()) status = keepMetadata();
    if (status.ok()) status = write(bytes);
    if (status.ok()) status = noteWritten();
    return status;
  }

  // The old file's owner, mode and extended attributes, as far as this
  // user may set them and the file system holds them.
  Status keepMetadata() {
    if (!output_.exists) return Status::OK();
    const struct stat& old = output_.info;
    // Only a privileged process may give the file away.
    (void)!fchown(fd_.get(), old.st_uid, old.st_gid);
    if (fchmod(fd_.get(), old.st_mode & 07777) != 0 && !unsupportedHere(errno)) {
      return CannotSave(systemError(errno));
    }
    const int error = copyExtendedAttributes(output_.folderPath + "/" + output_.name, fd_.get());
    return error == 0 ? Status::OK() : CannotSave(systemError(error));
  }

  Status write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
      const ssize_t written = ::write(fd_.get(), data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return CannotSave(systemError(errno));
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return Status::OK();
  }

  // Starts writing the file's contents to disk, without waiting.
  void startFlush() {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }

  // Notes what the written file is now (its number, size, times, mode and
  // owner), for isIntact: anything that changes it after this is another
  // process's doing.
  Status noteWritten() {
    if (fstat(fd_.get(), &written_) != 0) return CannotSave(systemError(errno));
    return Status::OK();
  }

  // Flushes the file's contents to disk and closes it.
  Status flush() {
    if (fsync(fd_.get()) != 0) return CannotSave(systemError(errno));
    if (close(fd_.release()) != 0) return CannotSave(systemError(errno));
    return Status::OK();
  }

  // Whether the file under this name in `folderFd` is still the one that
  // was written, `size` bytes long. (Where a file system numbers its files
  // anew once they are closed, as FUSE drivers may, the answer is no and
  // the level is written again at its turn.)
  bool isIntact(int folderFd, std::size_t size) const {
    struct stat info {};
    return !name_.empty() && fstatat(folderFd, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && info.st_nlink == 1 && static_cast<std::uint64_t>(info.st_size) == size &&
           stampFrom(info) == stampFrom(written_) && info.st_mode == written_.st_mode &&
           info.st_uid == written_.st_uid && info.st_gid == written_.st_gid;
  }

  // Renames the flushed file over `target`, in the folder it was made in,
  // and flushes the folder, so that the new name is on disk too. A file
  // system that cannot flush folders (EINVAL, ENOTSUP, as some FUSE
  // drivers answer) is no failure; an error of the disk is.
  Status putInPlace(const ResolvedOutput& target, PlacingStep* placing) {
    // From here to the level's lines a termination signal waits: the step
    // goes up with the outcome, and ends when the lines are printed.
    PlacingStep step = PlacingStep::begin();
    if (placing) *placing = std::move(step);
    if (renameat(target.folder.get(), name_.c_str(), target.folder.get(), target.name.c_str()) != 0) {
      return CannotSave(systemError(errno));
    }
    note_->forget();
    name_.clear();
    if (fsync(target.folder.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP &&
        errno != EROFS && errno != EBADF) {
      return CannotSave(systemError(errno));
    }
    return Status::OK();
  }

 private:
  const ResolvedOutput& output_;
  const std::uint32_t newMode_;
  UniqueFd fd_;
  std::string name_;
  std::optional<TemporaryFileNote> note_;
  struct stat written_ {};
};

// A level's new contents, written beside its target ahead of its turn and
// on their way to the disk, with the target and its folder as they were
// then.
class PosixPreparedReplacement final : public PreparedReplacement {
 public:
  explicit PosixPreparedReplacement(std::uint32_t newMode) : temporary_(output_, newMode) {}

  Status prepare(const FilePath& path, std::span<const std::uint8_t> bytes) {
    Status status = resolveOutput(path, &output_);
    if (status.ok()) status = checkReplaceable(output_);
    if (status.ok() && fstat(output_.folder.get(), &folder_) != 0) status = CannotSave(systemError(errno));
    if (status.ok()) status = temporary_.fill(bytes);
    if (status.ok()) temporary_.startFlush();
    return status;
  }

  void finishFlush() override {
    if (flushed_ || failed_) return;
    flushed_ = temporary_.flush().ok();
    failed_ = !flushed_;
  }

  // Whether the file written for `size` bytes can take the place of
  // `target` as it is now: the same folder, the same file there (or still
  // none), unchanged since, and the written file untouched.
  bool fits(const ResolvedOutput& target, std::size_t size) const {
    struct stat folder {};
    if (failed_ || target.name != output_.name || target.exists != output_.exists ||
        fstat(target.folder.get(), &folder) != 0 || folder.st_dev != folder_.st_dev ||
        folder.st_ino != folder_.st_ino) {
      return false;
    }
    if (target.exists &&
        (stampFrom(target.info) != stampFrom(output_.info) || target.info.st_mode != output_.info.st_mode ||
         target.info.st_uid != output_.info.st_uid || target.info.st_gid != output_.info.st_gid)) {
      return false;
    }
    return temporary_.isIntact(target.folder.get(), size);
  }

  Status putInPlace(const ResolvedOutput& target, PlacingStep* placing) {
    const Status status = flushed_ ? Status::OK() : temporary_.flush();
    return status.ok() ? temporary_.putInPlace(target, placing) : status;
  }

 private:
  ResolvedOutput output_;
  bool flushed_ = false;
  bool failed_ = false;
  struct stat folder_ {};
  // Declared after output_, which it refers to, so that it goes first.
  TemporaryFile temporary_;
};

class PosixEnv final : public Env {
 private:
  // From how many paths in one folder identities() reads the folder's
  // listing rather than looking at each path.
  static constexpr std::size_t kPathsWorthAListing = 16;

  // What listFolder read of a folder of levels, kept for the identities of
  // the batch that follows a walk, so that no folder is read twice: each is
  // taken out by the first identities() to look in that folder. A listing
  // is a moment's picture either way; a kept one is used only for the
  // folder it was read from. Kept only where the plan will take it: at
  // least kPathsWorthAListing levels, and little else (kEntriesKeptALevel
  // entries a level at most), so that what is kept stays in proportion to
  // the batch.
  static constexpr std::size_t kEntriesKeptALevel = 4;
  struct KeptListing {
    dev_t device = 0;
    ino_t folder = 0;
    FolderListing listing;
  };

  // identities() of the paths at `indices`, all in the folder written
  // `prefix` (its path up to the names).
  void identitiesIn(std::string_view prefix, const std::vector<std::size_t>& indices,
                    std::span<const std::string_view> paths, std::vector<std::string>* found) {
    const std::string folder = directoryOf(std::string(paths[indices.front()]));
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo {};
    if (!folderFd.valid() || fstat(folderFd.get(), &folderInfo) != 0) {
      for (const std::size_t i : indices) (*found)[i] = identity(std::string(paths[i]));
      return;
    }
    const std::string absent = "in " + folderIdentity(folder) + "/";
    const auto nameOfPath = [&](std::size_t i) { return paths[i].substr(fileNameStart(paths[i])); };
    // Each path looked at in the folder: a file, nothing, or (a link, a
    // folder that cannot be looked in) what identity() finds.
    const auto lookAt = [&](std::size_t i, std::string_view name) {
      struct stat info {};
      if (fstatat(folderFd.get(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return identity(std::string(paths[i]));
        return fileIdentity(info.st_dev, info.st_ino);
      }
      return errno == ENOENT ? absent + std::string(name) : identity(std::string(paths[i]));
    };
    if (indices.size() < kPathsWorthAListing) {
      for (const std::size_t i : indices) (*found)[i] = lookAt(i, nameOfPath(i));
      return;
    }
    FolderListing listing;
    if (!takeKeptListing(prefix, folderInfo, &listing) && !listing.read(folderFd.get())) {
      for (const std::size_t i : indices) (*found)[i] = lookAt(i, nameOfPath(i));
      return;
    }
    for (const std::size_t i : indices) {
      const std::string_view name = nameOfPath(i);
      const FolderListing::Entry* entry = listing.find(name);
      if (entry != nullptr && entry->type == DT_REG) {
        (*found)[i] = fileIdentity(folderInfo.st_dev, entry->file);
      } else if (entry == nullptr && !listing.mayFind(folderFd.get(), name)) {
        (*found)[i] = absent + std::string(name);
      } else {
        (*found)[i] = lookAt(i, name);
      }
    }
  }

  // The listing listFolder kept of the folder written `prefix`, taken out
  // of keeping; false when none was kept, or it was of another folder than
  // `now` (the folder there was replaced since).
  bool takeKeptListing(std::string_view prefix, const struct stat& now, FolderListing* listing) {
    std::unordered_map<std::string, KeptListing>::node_type kept;
    {
      const std::lock_guard lock(keptListingsLock_);
      const auto found = keptListings_.find(std::string(prefix));
      if (found == keptListings_.end()) return false;
      kept = keptListings_.extract(found);
    }
    KeptListing& listed = kept.mapped();
    if (listed.device != now.st_dev || listed.folder != now.st_ino) return false;
    *listing = std::move(listed.listing);
    return true;
  }

  // Keeps `kept`, the listing of the folder `folder` (whose look is
  // `info`), for takeKeptListing; where memory is short, does not.
  void keep(const std::string& folder, const struct stat& info, KeptListing kept) noexcept {
    try {
      kept.device = info.st_dev;
      kept.folder = info.st_ino;
      kept.listing.sortByName();
      kept.listing.entries.shrink_to_fit();
      kept.listing.names.shrink_to_fit();
      std::string prefix = joinPath(folder, "");
      const std::lock_guard lock(keptListingsLock_);
      keptListings_.insert_or_assign(std::move(prefix), std::move(kept));
    } catch (const std::bad_alloc&) {
      // Not kept: identities() reads the folder again.
    }
  }

  // The device and inode of the folder `path`, kept for the next file in
  // the same folder; the path itself when the folder cannot be looked at.
  std::string folderIdentity(const std::string& path) {
    const std::lock_guard lock(folderIdentitiesLock_);
    const auto [found, inserted] = folderIdentities_.try_emplace(path);
    if (inserted) {
      struct stat info {};
      found->second = stat(path.c_str(), &info) == 0 ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                                                     : "path " + path;
    }
    return found->second;
  }

  // Whether the folders of the output `path` that are missing could be
  // made: the nearest folder above them is one, through no link below the
  // part named, and this user may make entries in it.
  static Status couldMakeFolders(const FilePath& path) {
    std::string folder = path.text.substr(0, fileNameStart(path.text));
    while (!folder.empty()) {
      while (!folder.empty() && folder.back() == '/') folder.pop_back();
      const std::size_t up = fileNameStart(folder);
      if (up == 0) {
        folder.clear();
        break;
      }
      folder.resize(up);
      UniqueFd fd;
      const Status opened = openFolder(folder, path.named, FolderWalk{.writing = true}, &fd);
      if (opened.ok()) {
        return faccessat(fd.get(), ".", W_OK | X_OK, 0) == 0 ? Status::OK() : CannotSave(systemError(errno));
      }
      if (opened.systemError() != std::errc::no_such_file_or_directory) return asSaveFailure(opened);
    }
    return faccessat(AT_FDCWD, ".", W_OK | X_OK, 0) == 0 ? Status::OK() : CannotSave(systemError(errno));
  }

  // A stream read from `fd` (just opened; errno says why when it is not):
  // anything but a folder. Only a regular file's length says how much it
  // holds.
  static Status streamFrom(UniqueFd fd, std::unique_ptr<ReadableFile>* file) {
    if (!fd.valid()) return CannotOpen(systemError(errno));
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return CannotOpen(systemError(errno));
    if (S_ISDIR(info.st_mode)) return CannotOpen(systemError(EISDIR));
    FileStamp stamp = stampFrom(info);
    if (!S_ISREG(info.st_mode)) stamp.size = 0;
    *file = std::make_unique<PosixFile>(std::move(fd), stamp);
    return Status::OK();
  }

  // A file just opened for reading, as a ReadableFile: refused unless it
  // is a regular file.
  static Status readableFrom(UniqueFd fd, std::unique_ptr<ReadableFile>* file) {
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return CannotOpen(systemError(errno));
    if (S_ISDIR(info.st_mode)) return CannotOpen(systemError(EISDIR));
    if (!S_ISREG(info.st_mode)) return CannotOpen({});
    // Reads wait as usual: of the flags F_SETFL sets, the file was opened
    // with O_NONBLOCK alone. A file system on a block device (ext4, XFS, a
    // FAT disk) reads a regular file the same either way; one on none
    // (FUSE, NFS, tmpfs, an overlay: device major 0) may be handed the flag
    // with every read, so there it is cleared.
    if (major(info.st_dev) == 0 && fcntl(fd.get(), F_SETFL, 0) != 0) return CannotOpen(systemError(errno));
    *file = std::make_unique<PosixFile>(std::move(fd), stampFrom(info));
    return Status::OK();
  }

  // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
  static constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

  // Guards folderIdentities_.
  std::mutex folderIdentitiesLock_;
  std::unordered_map<std::string, std::string> folderIdentities_;

  // Guards keptListings_ (KeptListing), by the folder's path up to the
  // names (joinPath(folder, "")).
  std::mutex keptListingsLock_;
  std::unordered_map<std::string, KeptListing> keptListings_;

 public:
  Status openReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) override {
    UniqueFd fd;
    if (path.fileNamed()) {
      fd.reset(::open(path.text.c_str(), kReadFlags));
    } else if (const std::string_view below = belowNamed(path.text, path.named);
               !below.empty() && (fd.reset(openWithoutLinks(path.text, below, kReadFlags)), fd.valid())) {
      // Through no link at all: the file the ways below would open.
    } else if (!below.empty()) {
      // The folder named, then the file beneath it through no link.
      const std::string namedPart = path.text.substr(0, path.named);
      const UniqueFd root(::open(namedPart.empty() ? "." : namedPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!root.valid()) return CannotOpen(systemError(errno));
      fd.reset(openThroughNoLink(root.get(), std::string(below).c_str(), kReadFlags, true));
      if (!fd.valid() && (errno == ELOOP || errno == EXDEV)) return CannotOpen(linkRefused());
    }
    if (!fd.valid() && !path.fileNamed() && (errno == ENOSYS || belowNamed(path.text, path.named).empty())) {
      // Below the folder named: opened from its folder, through no link.
      const std::size_t nameAt = fileNameStart(path.text);
      UniqueFd folder;
      const Status opened = openFolder(path.text.substr(0, nameAt), path.named, FolderWalk{}, &folder);
      if (!opened.ok()) return opened;
      fd.reset(openat(folder.get(), path.text.c_str() + nameAt, kReadFlags | O_NOFOLLOW));
      if (!fd.valid() && errno == ELOOP) return CannotOpen(linkRefused());
    }
    if (!fd.valid()) return CannotOpen(systemError(errno));
    return readableFrom(std::move(fd), file);
  }

  Status openReadableAhead(const FilePath& path, std::unique_ptr<ReadableFile>* file) override {
    HeldFolder* const held = heldFolder;
    const std::size_t nameAt = fileNameStart(path.text);
    if (held == nullptr || path.fileNamed() || nameAt == 0) return openReadable(path, file);
    const std::string_view folder = std::string_view(path.text).substr(0, nameAt);
    if (held->folder != folder || held->named != path.named) {
      held->fd.reset();
      held->folder.assign(folder);
      held->named = path.named;
      held->reads = 0;
    }
    if (!held->fd.valid() && ++held->reads <= kReadsBeforeHolding) return openReadable(path, file);
    if (!held->fd.valid()) {
      const std::string folderPath(folder);
      held->fd.reset(openWithoutLinks(folderPath, belowNamed(folder, path.named), O_RDONLY | O_DIRECTORY));
      if (!held->fd.valid() && !openFolder(folderPath, path.named, FolderWalk{}, &held->fd).ok()) {
        held->reads = 0;
        return openReadable(path, file);
      }
    }
    UniqueFd fd(openat(held->fd.get(), path.text.c_str() + nameAt, kReadFlags | O_NOFOLLOW));
    if (!fd.valid()) {
      // The descriptor held may be the one wanted.
      if (errno == EMFILE || errno == ENFILE) held->fd.reset();
      // Met again, and told, the usual way.
      return openReadable(path, file);
    }
    return readableFrom(std::move(fd), file);
  }

  std::unique_ptr<FolderHold> holdFolders() override { return std::make_unique<PosixFolderHold>(); }

  std::optional<FileStamp> stampOf(const std::string& path) override {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return stampFrom(info);
  }

  bool stampMayHideChanges(const FileStamp& stamp) override {
    if (!onCoarseTick(stamp.modified)) return false;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return tqm::stampMayHideChanges(stamp.modified, nanoseconds(now));
  }

  std::string identity(const std::string& path) override {
    // One system call for a file or for nothing there; a link is followed.
    struct stat info {};
    const bool found = lstat(path.c_str(), &info) == 0;
    if (found && (!S_ISLNK(info.st_mode) || stat(path.c_str(), &info) == 0)) {
      return fileIdentity(info.st_dev, info.st_ino);
    }
    if (!found) return "in " + folderIdentity(directoryOf(path)) + "/" + nameOf(path);
    // Not there yet: the path its links lead to.
    std::string followed = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
      std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
      const ssize_t length = readlink(followed.c_str(), target.data(), target.size() - 1);
      if (length <= 0) break;
      followed = linkTarget(directoryOf(followed), std::string(target.data(), static_cast<std::size_t>(length)));
    }
    // Its folder, by device and inode (looked up once a folder), and its
    // name there.
    return "in " + folderIdentity(directoryOf(followed)) + "/" + nameOf(followed);
  }

  // As identity() gives them, each file looked up in its folder rather than
  // by its whole path, the folder opened once for all its paths. Where a
  // folder holds many of them, its listing tells the files there (a
  // regular file's entry gives its number) and the names not there, which
  // no other spelling of theirs reaches either; where a listing and a look
  // at the file could differ (a file mounted over another, some overlay
  // file systems), only the order in which a batch takes its levels could
  // differ, since each level's turn looks at its files again.
  std::vector<std::string> identities(std::span<const std::string_view> paths) override {
    std::vector<std::string> found(paths.size());
    // The paths of each folder (as written before the name), in the order
    // the folders are met.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byFolder;
    std::vector<std::string_view> folders;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::size_t nameAt = fileNameStart(paths[i]);
      const std::string_view name = paths[i].substr(nameAt);
      if (name.empty() || name == "." || name == "..") {
        found[i] = identity(std::string(paths[i]));
        continue;
      }
      const auto [at, added] = byFolder.try_emplace(paths[i].substr(0, nameAt));
      if (added) folders.push_back(at->first);
      at->second.push_back(i);
    }
    for (const std::string_view folder : folders) identitiesIn(folder, byFolder.at(folder), paths, &found);
    return found;
  }

  bool oneFile(const std::string& a, const std::string& b) override {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
    // Both names reach a file: one file when the folder lists but one name
    // for both.
    std::vector<FolderEntry> entries;
    if (!listFolder(directoryOf(a), &entries, false).ok()) return false;
    const std::string name = nameOf(a);
    return std::count_if(entries.begin(), entries.end(),
                         [&](const FolderEntry& entry) { return equalWithoutCase(entry.name, name); }) == 1;
  }

  Status inspectOutput(const FilePath& path, OutputTarget* target) override {
    ResolvedOutput output;
    Status status = resolveOutput(path, &output);
    if (!status.ok() && status.systemError() == std::errc::no_such_file_or_directory) {
      // Folders that the write would make: the nearest one there must be
      // a folder this user may make folders in.
      return couldMakeFolders(path);
    }
    if (status.ok()) status = checkReplaceable(output);
    // The temporary file is made in the folder.
    if (status.ok() && faccessat(output.folder.get(), ".", W_OK | X_OK, 0) != 0) {
      status = CannotSave(systemError(errno));
    }
    if (status.ok()) *target = targetOf(output);
    return status;
  }

  std::unique_ptr<PreparedReplacement> prepareReplacement(const FilePath& path, std::span<const std::uint8_t> bytes,
                                                          std::uint32_t newMode = 0666) override {
    auto prepared = std::make_unique<PosixPreparedReplacement>(newMode);
    if (!prepared->prepare(path, bytes).ok()) return nullptr;
    return prepared;
  }

  Status replaceFile(const FilePath& path, std::span<const std::uint8_t> bytes, const OutputRule& rule,
                     PreparedReplacement* prepared, std::uint32_t newMode = 0666,
                     PlacingStep* placing = nullptr) override {
    ResolvedOutput output;
    Status status = resolveOutput(path, &output);
    if (status.ok()) status = checkReplaceable(output);
    if (status.ok() && rule) status = rule(targetOf(output));
    if (!status.ok()) return status;
    if (auto* mine = dynamic_cast<PosixPreparedReplacement*>(prepared); mine && mine->fits(output, bytes.size())) {
      return mine->putInPlace(output, placing);
    }
    TemporaryFile temporary(output, newMode);
    status = temporary.fill(bytes);
    if (status.ok()) status = temporary.flush();
    if (status.ok()) status = temporary.putInPlace(output, placing);
    return status;
  }

  Status createFolders(const FilePath& path) override {
    UniqueFd folder;
    return asSaveFailure(openFolder(path.text, path.named, FolderWalk{.writing = true, .create = true}, &folder));
  }

  Status openStandardInput(std::unique_ptr<ReadableFile>* file) override {
    // A descriptor of its own, closed with the file; standard input stays.
    return streamFrom(UniqueFd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)), file);
  }

  Status openStream(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return streamFrom(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), file);
  }

  std::optional<FileStamp> standardOutputStamp() override {
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return stampFrom(info);
  }

  Status writeStandardOutput(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return CannotSave(systemError(errno));
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return Status::OK();
  }

  bool standardOutputIsTerminal() override { return isatty(STDOUT_FILENO) != 0; }

  FolderEntry::Kind kindOf(const std::string& path) override {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return FolderEntry::Kind::kOther;
    if (S_ISDIR(info.st_mode)) return FolderEntry::Kind::kFolder;
    return S_ISREG(info.st_mode) ? FolderEntry::Kind::kFile : FolderEntry::Kind::kOther;
  }

  Status listFolder(const FilePath& path, std::vector<FolderEntry>* entries) override {
    return listFolder(path, entries, true);
  }

 private:
  // listFolder, keeping what it read for identities() where `mayKeep` says
  // so and the folder is one to keep (KeptListing).
  Status listFolder(const FilePath& path, std::vector<FolderEntry>* entries, bool mayKeep) {
    UniqueFd fd;
    const Status opened = openFolder(path.text, path.named, FolderWalk{}, &fd);
    if (!opened.ok()) return opened;
    DIR* folder = fdopendir(fd.get());
    if (folder == nullptr) return CannotOpen(systemError(errno));
    const int folderFd = fd.release();
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, closedir);
    // What is kept is only a saving: wanting memory for it, nothing is.
    KeptListing kept;
    bool keeping = mayKeep;
    std::size_t levels = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(folder);
      if (entry == nullptr) {
        if (errno != 0) return CannotOpen(systemError(errno));
        break;
      }
      try {
        keeping = keeping && kept.listing.add(entry->d_name, entry->d_ino, entry->d_type);
      } catch (const std::bad_alloc&) {
        keeping = false;
        kept = {};
      }
      if (entry->d_type == DT_REG && hasLevelExtension(entry->d_name)) ++levels;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      FolderEntry found{name, FolderEntry::Kind::kOther};
      // The kind the folder gives; asked of the file only where it gives
      // none.
      switch (entry->d_type) {
        case DT_DIR:
          found.kind = FolderEntry::Kind::kFolder;
          break;
        case DT_REG:
          found.kind = FolderEntry::Kind::kFile;
          break;
        case DT_LNK:
          found.kind = FolderEntry::Kind::kLink;
          break;
        default:
          break;
      }
      struct stat info {};
      if (entry->d_type == DT_UNKNOWN && fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode)) {
          found.kind = FolderEntry::Kind::kFolder;
        } else if (S_ISREG(info.st_mode)) {
          found.kind = FolderEntry::Kind::kFile;
        } else if (S_ISLNK(info.st_mode)) {
          found.kind = FolderEntry::Kind::kLink;
        }
      }
      entries->push_back(std::move(found));
    }
    struct stat info {};
    keeping = keeping && levels >= kPathsWorthAListing && kept.listing.entries.size() <= kEntriesKeptALevel * levels;
    if (keeping && fstat(folderFd, &info) == 0) keep(path.text, info, std::move(kept));
    return Status::OK();
  }
};

}  // namespace

Env& systemEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace tqm
