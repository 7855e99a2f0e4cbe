// The file seam on Windows: every path through the wide (W) functions, as
// an absolute \\?\ path; files told apart by volume and file index.
#include <windows.h>

#include <cerrno>
#include <vector>

#include "files/env.h"
#include "files/temporary_files.h"
#include "files/temporary_names.h"
#include "files/windows_paths.h"
#include "report/outcome_codes.h"

namespace tqm {
namespace {

constexpr int kMaxNameAttempts = 100;

// The condition a Windows error stands for, where the program tells one
// apart (a missing file, a file in use, a full disk...); none otherwise.
std::error_code posixEquivalent(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return {ENOENT, std::generic_category()};
    case ERROR_ACCESS_DENIED:
      return {EACCES, std::generic_category()};
    // Another program holds the file open without sharing it.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {ETXTBSY, std::generic_category()};
    case ERROR_WRITE_PROTECT:
      return {EROFS, std::generic_category()};
    case ERROR_TOO_MANY_OPEN_FILES:
      return {EMFILE, std::generic_category()};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return {ENOMEM, std::generic_category()};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {ENOSPC, std::generic_category()};
    case ERROR_FILENAME_EXCED_RANGE:
      return {ENAMETOOLONG, std::generic_category()};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {EEXIST, std::generic_category()};
    case ERROR_DIRECTORY:
      return {ENOTDIR, std::generic_category()};
    case ERROR_CANT_RESOLVE_FILENAME:
      return {ELOOP, std::generic_category()};
    default:
      return {};
  }
}

// Windows' own errors, in Windows' own words (FormatMessage), compared as
// the POSIX conditions they stand for.
class WindowsErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
        nullptr);
    if (length == 0 || text == nullptr) return "Windows error " + std::to_string(code);
    std::wstring words(text, length);
    LocalFree(text);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) words.pop_back();
    return narrow(words);
  }
  std::error_condition default_error_condition(int code) const noexcept override {
    const std::error_code equivalent = posixEquivalent(static_cast<DWORD>(code));
    if (equivalent) return {equivalent.value(), std::generic_category()};
    return {code, *this};
  }
};

const std::error_category& windowsErrors() {
  static const WindowsErrors category;
  return category;
}

// The system's reason: Windows' error, in its words.
std::error_code systemError(DWORD error) { return {static_cast<int>(error), windowsErrors()}; }

std::error_code lastError() { return systemError(GetLastError()); }
std::error_code isADirectory() { return {EISDIR, std::generic_category()}; }

// A handle owned by scope.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.handle_);
    other.handle_ = INVALID_HANDLE_VALUE;
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

std::int64_t nanoseconds(const LARGE_INTEGER& time) { return time.QuadPart * 100; }

// The stamp of an open file; nothing when the system cannot tell.
std::optional<FileStamp> stampOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.modified = nanoseconds(basic.LastWriteTime);
  stamp.changed = nanoseconds(basic.ChangeTime);
  return stamp;
}

// Opens what `path` names, links followed, to look at it only.
UniqueHandle openToInspect(const std::wstring& path) {
  return UniqueHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The path of the file `path` finally names, once links and junctions are
// followed; the path itself when nothing is there yet.
std::wstring finalPath(const std::wstring& path) {
  const UniqueHandle handle = openToInspect(path);
  if (!handle.valid()) return path;
  std::vector<wchar_t> final(32768);
  const DWORD length = GetFinalPathNameByHandleW(handle.get(), final.data(), static_cast<DWORD>(final.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= final.size()) return path;
  return std::wstring(final.data(), length);
}

std::wstring folderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

// Whether a path reaches its file through no link below the part named:
// every folder below it, and the file itself, is no reparse point (a
// symbolic link or a junction). Fails with linkRefused() otherwise.
Status throughNoLink(const FilePath& path) {
  if (path.fileNamed()) return Status::OK();
  for (std::size_t at = path.text.find_first_of("\\/", path.named + 1);; at = path.text.find_first_of("\\/", at + 1)) {
    const std::string prefix = path.text.substr(0, at);
    if (!prefix.empty() && prefix.size() > path.named) {
      const DWORD attributes = GetFileAttributesW(systemPath(prefix).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Status(kCannotOpen, Stage::kReading).setSystemError(linkRefused());
      }
    }
    if (at == std::string::npos) break;
  }
  return Status::OK();
}

class WindowsFile final : public ReadableFile {
 public:
  WindowsFile(UniqueHandle handle, const FileStamp& stamp) : handle_(std::move(handle)), stamp_(stamp) {}
  const FileStamp& stamp() const override { return stamp_; }
  Status read(std::uint8_t* out, std::size_t size, std::size_t* got) override {
    constexpr std::size_t kLargestRead = 1u << 30;
    std::size_t done = 0;
    while (done < size) {
      const auto chunk = static_cast<DWORD>(std::min(size - done, kLargestRead));
      DWORD count = 0;
      if (!ReadFile(handle_.get(), out + done, chunk, &count, nullptr)) {
        // A pipe whose writer closed it has ended.
        if (GetLastError() == ERROR_BROKEN_PIPE) break;
        return CannotOpen(lastError());
      }
      if (count == 0) break;
      done += count;
    }
    *got = done;
    return Status::OK();
  }

 private:
  UniqueHandle handle_;
  FileStamp stamp_;
};

// Where a replacement writes, and what is there now.
struct ResolvedOutput {
  std::string requested;
  std::wstring path;  // the final path, links followed
  bool exists = false;
  DWORD attributes = 0;
  std::optional<FileStamp> stamp;
};

Status resolveOutput(const FilePath& named, ResolvedOutput* out) {
  const std::string& requested = named.text;
  const std::wstring path = systemPath(requested);
  if (isDevicePath(path)) return CannotSave({});
  if (const Status direct = throughNoLink(named); !direct.ok()) return CannotSave(direct.systemError());
  out->requested = requested;
  out->path = finalPath(path);
  out->attributes = GetFileAttributesW(out->path.c_str());
  if (out->attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return CannotSave(systemError(error));
    // A link whose target is missing is not followed by the system here.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return CannotSave({});
    out->exists = false;
    return Status::OK();
  }
  out->exists = true;
  if ((out->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return CannotSave(isADirectory());
  // Only a file on a disk, never a device or a pipe, and never a level
  // marked read-only.
  const UniqueHandle handle = openToInspect(out->path);
  if (!handle.valid()) return CannotSave(lastError());
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return CannotSave({});
  if ((out->attributes & FILE_ATTRIBUTE_READONLY) != 0) return CannotSave({EACCES, std::generic_category()});
  out->stamp = stampOfHandle(handle.get());
  return Status::OK();
}

OutputTarget targetOf(const ResolvedOutput& output) {
  OutputTarget target;
  target.exists = output.exists;
  if (output.stamp) target.stamp = *output.stamp;
  if (output.path == systemPath(output.requested)) {
    target.path = output.requested;
  } else {
    // Where a link led: shown without the \\?\ prefix.
    const std::wstring_view shown = std::wstring_view(output.path).starts_with(L"\\\\?\\")
                                        ? std::wstring_view(output.path).substr(4)
                                        : std::wstring_view(output.path);
    target.path = narrow(shown);
  }
  return target;
}

// Six characters for a temporary name, in one letter case: the file system
// tells no case apart.
std::wstring uniqueTag() {
  const std::string tag = temporaryTag("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return std::wstring(tag.begin(), tag.end());
}

// The temporary file of one replacement, removed unless it took the
// target's place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const ResolvedOutput& output) : output_(output) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    handle_.reset();
    if (!path_.empty()) {
      DeleteFileW(path_.c_str());
      if (note_) note_->forget();
    }
  }

  Status create() {
    // Everything the file's note needs is allocated before the file exists:
    // between creating the file and noting it nothing can fail.
    const std::wstring folder = folderOf(output_.path);
    std::wstring candidate = folder + L"\\tqmXXXXXX.tmp";
    const std::size_t tagAt = folder.size() + 4;
    std::string noted = narrow(candidate);
    note_.emplace(noted.size());
    const TemporaryFileCreation creation;
    if (!creation.allowed()) waitForTheEnd();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
      const std::wstring tag = uniqueTag();
      candidate.replace(tagAt, tag.size(), tag);
      noted.replace(noted.size() - 10, tag.size(), std::string(tag.begin(), tag.end()));
      // Shared for deletion, so that the Ctrl+C cleanup can remove the file
      // while it is being written.
      handle_.reset(CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (handle_.valid()) {
        path_.swap(candidate);
        note_->note(-1, {}, noted);
        return Status::OK();
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return CannotSave(lastError());
    }
    return CannotSave(systemError(ERROR_FILE_EXISTS));
  }

  Status write(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kLargestWrite = 1u << 30;
    const std::uint8_t* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
      const auto chunk = static_cast<DWORD>(std::min(size, kLargestWrite));
      DWORD written = 0;
      if (!WriteFile(handle_.get(), data, chunk, &written, nullptr)) return CannotSave(lastError());
      if (written == 0) return CannotSave(systemError(ERROR_WRITE_FAULT));
      data += written;
      size -= written;
    }
    return Status::OK();
  }

  // Flushes the file and puts it in the target's place. An existing target
  // keeps its attributes, security descriptor and alternate data streams
  // (ReplaceFileW); where the file system cannot do that, the attributes
  // are copied and the file moved over the target.
  Status publish(PlacingStep* placing) {
    if (!FlushFileBuffers(handle_.get())) return CannotSave(lastError());
    handle_.reset();
    // From here to the level's lines a Ctrl+C waits: the step goes up with
    // the outcome, and ends when the lines are printed.
    PlacingStep step = PlacingStep::begin();
    if (placing) *placing = std::move(step);
    bool placed = false;
    if (output_.exists) {
      placed = ReplaceFileW(output_.path.c_str(), path_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr) != FALSE;
    }
    if (!placed &&
        !MoveFileExW(path_.c_str(), output_.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return CannotSave(lastError());
    }
    note_->forget();
    path_.clear();
    // The attributes once more, for a ReplaceFileW that did not keep them.
    if (output_.exists) SetFileAttributesW(output_.path.c_str(), output_.attributes);
    return Status::OK();
  }

 private:
  const ResolvedOutput& output_;
  UniqueHandle handle_;
  std::wstring path_;
  std::optional<TemporaryFileNote> note_;
};

// Whether the folder that would hold the file `path` is there.
bool folderExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(folderOf(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class WindowsEnv final : public Env {
  // Whether the missing folders of the output `path` could be made: the
  // nearest one there is a folder.
  static Status couldMakeFolders(const FilePath& path) {
    std::wstring folder = folderOf(systemPath(path.text));
    while (folder.size() > 7) {
      const DWORD attributes = GetFileAttributesW(folder.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Status::OK() : CannotSave(systemError(ERROR_DIRECTORY));
      }
      const std::size_t up = folder.find_last_of(L'\\');
      if (up == std::wstring::npos) break;
      folder.resize(up);
    }
    return Status::OK();
  }

 public:
  Status openReadable(const FilePath& named, std::unique_ptr<ReadableFile>* file) override {
    const std::string& path = named.text;
    const std::wstring wide = systemPath(path);
    if (isDevicePath(wide)) return CannotOpen({});
    if (const Status direct = throughNoLink(named); !direct.ok()) return direct;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return CannotOpen(isADirectory());
    }
    // Below the part named, a link swapped in since is opened as itself.
    const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (named.fileNamed() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    UniqueHandle handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle.valid()) return CannotOpen(lastError());
    if (!named.fileNamed()) {
      FILE_BASIC_INFO basic{};
      if (!GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic))
        return CannotOpen(lastError());
      if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return CannotOpen(linkRefused());
    }
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) return CannotOpen({});
    const std::optional<FileStamp> stamp = stampOfHandle(handle.get());
    if (!stamp) return CannotOpen(lastError());
    *file = std::make_unique<WindowsFile>(std::move(handle), *stamp);
    return Status::OK();
  }

  std::optional<FileStamp> stampOf(const std::string& path) override {
    const std::wstring wide = systemPath(path);
    if (isDevicePath(wide)) return std::nullopt;
    const UniqueHandle handle = openToInspect(wide);
    if (!handle.valid()) return std::nullopt;
    return stampOfHandle(handle.get());
  }

  std::string identity(const std::string& path) override {
    if (const std::optional<FileStamp> stamp = stampOf(path)) {
      return "file " + std::to_string(stamp->device) + ":" + std::to_string(stamp->file);
    }
    // Not there yet: its full path, without letter case, as Windows names it.
    std::wstring wide = finalPath(systemPath(path));
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()), wide.data(),
                  static_cast<int>(wide.size()), nullptr, nullptr, 0);
    return "path " + narrow(wide);
  }

  bool stampMayHideChanges(const FileStamp& stamp) override {
    if (!onCoarseTick(stamp.modified)) return false;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    LARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = static_cast<LONG>(now.dwHighDateTime);
    return tqm::stampMayHideChanges(stamp.modified, nanoseconds(time));
  }

  Status inspectOutput(const FilePath& path, OutputTarget* target) override {
    ResolvedOutput output;
    Status status = resolveOutput(path, &output);
    if (status.ok() && !folderExists(output.path)) status = CannotSave({ENOENT, std::generic_category()});
    // Folders that the write would make.
    if (status.systemError() == std::errc::no_such_file_or_directory) return couldMakeFolders(path);
    if (!status.ok()) return status;
    // Whether a file can be made in the folder, by making one.
    TemporaryFile probe(output);
    status = probe.create();
    if (status.ok()) *target = targetOf(output);
    return status;
  }

  // Levels are not written ahead here (no prepareReplacement): the
  // replacement writes everything at the level's turn.
  Status replaceFile(const FilePath& path, std::span<const std::uint8_t> bytes, const OutputRule& rule,
                     PreparedReplacement* /*prepared*/, std::uint32_t /*newMode*/, PlacingStep* placing) override {
    ResolvedOutput output;
    Status status = resolveOutput(path, &output);
    if (status.ok() && rule) status = rule(targetOf(output));
    if (!status.ok()) return status;
    TemporaryFile temporary(output);
    status = temporary.create();
    if (status.ok()) status = temporary.write(bytes);
    if (status.ok()) status = temporary.publish(placing);
    return status;
  }

  FolderEntry::Kind kindOf(const std::string& path) override {
    const std::wstring wide = systemPath(path);
    if (isDevicePath(wide)) return FolderEntry::Kind::kOther;
    const DWORD attributes = GetFileAttributesW(finalPath(wide).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderEntry::Kind::kOther;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderEntry::Kind::kFolder : FolderEntry::Kind::kFile;
  }

  Status createFolders(const FilePath& path) override {
    const std::wstring full = systemPath(path.text);
    // Past the \\?\ prefix and the drive (or the server and share).
    for (std::size_t at = full.find(L'\\', 7); at != std::wstring::npos; at = full.find(L'\\', at + 1)) {
      CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
    }
    if (!CreateDirectoryW(full.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return CannotSave(lastError());
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return CannotSave(lastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return CannotSave(systemError(ERROR_DIRECTORY));
    const Status direct = throughNoLink(path);
    return direct.ok() ? direct : CannotSave(direct.systemError());
  }

  Status openStandardInput(std::unique_ptr<ReadableFile>* file) override {
    HANDLE input = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(), &input, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return CannotOpen(lastError());
    }
    UniqueHandle handle(input);
    FileStamp stamp;
    if (GetFileType(handle.get()) == FILE_TYPE_DISK) {
      if (const std::optional<FileStamp> found = stampOfHandle(handle.get())) stamp = *found;
    }
    *file = std::make_unique<WindowsFile>(std::move(handle), stamp);
    return Status::OK();
  }

  Status openStream(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    const std::wstring wide = systemPath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return CannotOpen(isADirectory());
    }
    UniqueHandle handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid()) return CannotOpen(lastError());
    FileStamp stamp;
    if (GetFileType(handle.get()) == FILE_TYPE_DISK) {
      if (const std::optional<FileStamp> found = stampOfHandle(handle.get())) stamp = *found;
    }
    *file = std::make_unique<WindowsFile>(std::move(handle), stamp);
    return Status::OK();
  }

  std::optional<FileStamp> standardOutputStamp() override {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr || GetFileType(output) != FILE_TYPE_DISK) {
      return std::nullopt;
    }
    return stampOfHandle(output);
  }

  Status writeStandardOutput(std::span<const std::uint8_t> bytes) override {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(output, bytes.data(), chunk, &written, nullptr)) return CannotSave(lastError());
      bytes = bytes.subspan(written);
    }
    return Status::OK();
  }

  bool standardOutputIsTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != FALSE;
  }

  Status listFolder(const FilePath& path, std::vector<FolderEntry>* entries) override {
    if (const Status direct = throughNoLink(path); !direct.ok()) return direct;
    const std::wstring folder = systemPath(path.text);
    WIN32_FIND_DATAW found{};
    // The pattern is the folder's path, a separator unless it ends in one,
    // and *.
    const bool endsInSeparator = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
    const HANDLE search = FindFirstFileW((folder + (endsInSeparator ? L"*" : L"\\*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return CannotOpen(lastError());
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      FolderEntry entry{narrow(name), FolderEntry::Kind::kOther};
      const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      const bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (link) {
        entry.kind = FolderEntry::Kind::kLink;
      } else if (directory) {
        entry.kind = FolderEntry::Kind::kFolder;
      } else {
        const UniqueHandle handle = openToInspect(folder + (endsInSeparator ? L"" : L"\\") + name);
        if (handle.valid() && GetFileType(handle.get()) == FILE_TYPE_DISK) entry.kind = FolderEntry::Kind::kFile;
      }
      entries->push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return CannotOpen(systemError(error));
    return Status::OK();
  }
};

}  // namespace

Env& systemEnv() {
  static WindowsEnv env;
  return env;
}

}  // namespace tqm
