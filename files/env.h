// The program's one seam to the operating system's files: opening a level
// for reading, telling files apart, and replacing a file safely. One
// implementation a platform (env_posix.cpp, env_windows.cpp); tests may put
// their own in its place where a real file system cannot show a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/temporary_files.h"
#include "level/status.h"
#include "report/outcome_codes.h"

namespace tqm {

// A path, and how much of it the user named. Links in the part named are
// followed as the system follows them (where a file is written, under the
// shared-folder rule at every step). Below it lie the files a walk found and
// the outputs placed in the folder of outputs: there no link is ever
// followed, when a file is read or when it is written, so that a folder or
// file swapped for a link meanwhile cannot lead anywhere else.
struct FilePath {
  std::string text;
  // How many leading characters of `text` the user named; npos: all of it.
  std::size_t named = std::string::npos;

  FilePath(std::string path, std::size_t namedLength = std::string::npos)  // NOLINT: a path named whole
      : text(std::move(path)), named(namedLength) {}
  FilePath(const char* path) : text(path) {}  // NOLINT
  // Whether the last component, the file itself, was named.
  bool fileNamed() const { return named >= text.size(); }
};

// Which file a path named and which version of its contents: a file that
// was replaced, rewritten or touched since has another stamp.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // inode, or the file index on Windows
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // status change (POSIX) or creation (Windows), nanoseconds
  std::uint32_t mode = 0;     // permission bits (POSIX)
  bool operator==(const FileStamp&) const = default;
  bool sameFile(const FileStamp& other) const { return device == other.device && file == other.file; }
};

// Whether a stamp whose modified time is `modified` may stay the same
// through a change made at `now` (both in nanoseconds of one clock): where
// the file system keeps times coarsely (to 10 ms, or the seconds of FAT and
// exFAT, with the change time no finer), a rewrite of the same size within
// the same tick leaves the stamp as it was. A time to the nanosecond never
// is a whole number of 10 ms but once in a million files.
constexpr std::int64_t kCoarsestTick = 10'000'000;  // 10 ms
// Whether `modified` falls on a coarse tick: only such a time may hide a
// change, so that the clock need not be read for any other.
inline bool onCoarseTick(std::int64_t modified) { return modified % kCoarsestTick == 0; }
inline bool stampMayHideChanges(std::int64_t modified, std::int64_t now) {
  constexpr std::int64_t kWidestTick = 2'000'000'000;  // FAT's two seconds
  return onCoarseTick(modified) && now - modified < kWidestTick + kCoarsestTick;
}

// A regular file open for reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The file as it was opened: its stamp, its length among them.
  virtual const FileStamp& stamp() const = 0;
  // Reads up to `size` bytes; `*got` receives how many (fewer only at the
  // file's end).
  virtual Status read(std::uint8_t* out, std::size_t size, std::size_t* got) = 0;
};

// A thread's hold on the folder of the files it reads ahead of their turn
// (Env::holdFolders): kept open from one file to the next there.
class FolderHold {
 public:
  virtual ~FolderHold() = default;
};

// What is at a path that a replacement would write: the file it finally
// names once links are followed.
struct OutputTarget {
  bool exists = false;
  FileStamp stamp;  // when it exists
  // The path of the file written: the output path itself, or where its
  // links lead.
  std::string path;
};

// A rule for what a replacement may replace: called with what is at the
// output path once links are followed, before anything is written; a
// failure stops the replacement with that status.
using OutputRule = std::function<Status(const OutputTarget&)>;

// A replacement's new contents, written to a temporary file beside the file
// it is to replace ahead of the replacement itself, and on their way to the
// disk.
// Destroying it removes the temporary file, unless replaceFile put it in
// place.
class PreparedReplacement {
 public:
  virtual ~PreparedReplacement() = default;
  // Waits until the contents are on disk, so that the replacement itself
  // need not; on any thread. After a failure here, replaceFile writes the
  // level anew.
  virtual void finishFlush() = 0;
};

// A folder's entry, for the walk through a folder.
struct FolderEntry {
  std::string name;
  // kLink: a symbolic link or another reparse point, wherever it leads (or
  // does not).
  enum class Kind { kFile, kFolder, kLink, kOther } kind = Kind::kOther;
};

// Thread contract: every method may be called from any thread at once;
// the objects it hands out (a ReadableFile, a PreparedReplacement) belong
// to one thread at a time.
class Env {
 public:
  virtual ~Env() = default;

  // Opens `path` for reading. Refuses anything but a regular file at once
  // (Status::CannotOpen), without waiting for a FIFO's writer, and a link
  // below the part of the path named (linkRefused()).
  virtual Status openReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) = 0;
  // openReadable() for a file read ahead of its turn, whose stamp is
  // compared with the one its path gives before the read counts. On a
  // thread that holds folders (holdFolders), a file below the part named is
  // opened from its folder, held open since the file before it there,
  // rather than through its whole path: a folder replaced meanwhile gives
  // the old folder's file, whose stamp the path no longer has. A file that
  // cannot be opened so is opened, or refused, as openReadable does.
  virtual Status openReadableAhead(const FilePath& path, std::unique_ptr<ReadableFile>* file) {
    return openReadable(path, file);
  }
  // Lets the calling thread hold folders (openReadableAhead) until the hold
  // is destroyed, on that thread; nothing where holding gains nothing. A
  // hold takes one descriptor at most.
  virtual std::unique_ptr<FolderHold> holdFolders() { return nullptr; }
  // The stamp of the file `path` names now, following links; nothing when
  // there is none.
  virtual std::optional<FileStamp> stampOf(const std::string& path) = 0;
  // Whether a file that has `stamp` now may change without its stamp
  // changing (stampMayHideChanges, at this moment).
  virtual bool stampMayHideChanges(const FileStamp& /*stamp*/) { return false; }
  // The same text for every path that names the same file: through links,
  // hard links and "dir/..", and for a path that does not exist yet, where
  // its links lead.
  virtual std::string identity(const std::string& path) = 0;
  // identity() of each path in turn: for the many paths of a batch, of
  // which neighbours share a folder.
  virtual std::vector<std::string> identities(std::span<const std::string_view> paths) {
    std::vector<std::string> found;
    found.reserve(paths.size());
    for (const std::string_view path : paths) found.push_back(identity(std::string(path)));
    return found;
  }
  // Whether the files at `a` and `b`, two paths that differ at most in
  // letter case, are one file: the same file, or one name in a folder that
  // does not tell letter case apart (FAT, exFAT, where a driver may number
  // a file anew each time it is looked at).
  virtual bool oneFile(const std::string& a, const std::string& b) {
    const std::optional<FileStamp> first = stampOf(a);
    const std::optional<FileStamp> second = stampOf(b);
    return first && second && first->sameFile(*second);
  }
  // Looks at what replacing `path` would meet, as replaceFile does, without
  // writing: CannotSave (outcome_codes.h) with the reason when it would fail. Where
  // the output's folders are missing (they are made at the write), whether
  // they could be made.
  virtual Status inspectOutput(const FilePath& path, OutputTarget* target) = 0;
  // Writes `bytes` beside the file `path` names now and starts flushing
  // them, for a later replaceFile of the same path and bytes: so that the
  // writing of several levels overlaps, on other threads, and the flush at
  // the replacement finds the bytes on disk. Nothing when this cannot be
  // done here (any failure included): replaceFile then does the whole work,
  // and meets and reports the failure itself.
  virtual std::unique_ptr<PreparedReplacement> prepareReplacement(const FilePath& /*path*/,
                                                                  std::span<const std::uint8_t> /*bytes*/,
                                                                  std::uint32_t /*newMode*/ = 0666) {
    return nullptr;
  }
  // Replaces the file `path` names (following links in the part named, and
  // none below it) with `bytes`, when `rule` allows it for what is there: a
  // temporary file beside it, flushed, renamed over it, the folder flushed.
  // Keeps what the file system can hold of the old file's owner, mode and
  // extended attributes; a new file gets `newMode` under the umask. On failure the
  // old file is as it was. Everything is checked as the files are now; a
  // `prepared` file (or nullptr) is put in place only when the target and
  // its folder are still those it was written for, and written anew
  // otherwise. From just before the rename the thread is in the step a
  // termination signal waits for (PlacingStep, temporary_files.h): it is
  // handed to `*placing`, whose owner ends it once the level is reported;
  // without `placing` it ends when the replacement returns.
  virtual Status replaceFile(const FilePath& path, std::span<const std::uint8_t> bytes, const OutputRule& rule,
                             PreparedReplacement* prepared, std::uint32_t newMode = 0666,
                             PlacingStep* placing = nullptr) = 0;
  // The entries of the folder `path`, in no particular order, without "."
  // and "..". A link is kLink, not what it leads to.
  // Below the part named, the folder is reached through no link.
  virtual Status listFolder(const FilePath& path, std::vector<FolderEntry>* entries) = 0;
  // What `path` names, links followed: a file, a folder, or anything else
  // (nothing at all included).
  virtual FolderEntry::Kind kindOf(const std::string& path) = 0;

  // Makes the folder `path` and the folders above it that are missing; below
  // the part named, through no link.
  virtual Status createFolders(const FilePath& /*path*/) { return Status::OK(); }

  // Opens `path` for reading whatever it is but a folder: a file, a named
  // pipe (waiting for its writer), a device, /dev/stdin. For lists.
  virtual Status openStream(const std::string& path, std::unique_ptr<ReadableFile>* file) {
    return openReadable(path, file);
  }
  // Standard input, read as it is (binary), as far as the reader wants: a
  // pipe, a file, a device. Its stamp is that of the file it is, if any.
  virtual Status openStandardInput(std::unique_ptr<ReadableFile>* /*file*/) { return CannotOpen({}); }
  // Writes `bytes` to standard output as they are (binary).
  virtual Status writeStandardOutput(std::span<const std::uint8_t> /*bytes*/) { return CannotSave({}); }
  // The stamp of the file standard output writes to, when it is a regular
  // file: so that a level is never written over itself.
  virtual std::optional<FileStamp> standardOutputStamp() { return std::nullopt; }
  // Whether standard output is a terminal (a console on Windows).
  virtual bool standardOutputIsTerminal() { return false; }
};

// The operating system's files.
Env& systemEnv();

}  // namespace tqm
