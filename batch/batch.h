// A batch of levels, converted several at a time with every file and every
// printed byte exactly as converting them one at a time gives.
//
// The batch knows the order of things, not files: its steps (convert one
// level, see whether its source changed, write it) come from outside, so
// that the program gives it real files and the tests memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/env.h"
#include "level/level_summary.h"
#include "level/status.h"

namespace tqm {

// One level of a batch.
struct LevelJob {
  std::string path;
  // Where the level goes: nothing when the batch writes nowhere, or when
  // the file name is too short to name an output after it.
  std::optional<std::string> outputPath;
  // How much of each path the user named (FilePath::named): no link is
  // followed below it.
  std::size_t pathNamed = std::string::npos;
  std::size_t outputNamed = std::string::npos;
  // Its place below the folder of outputs would climb out of it ("..").
  bool outputClimbsOut = false;

  FilePath source() const { return {path, pathNamed}; }
  FilePath output() const { return {outputPath.value_or(std::string()), outputNamed}; }
};

// What converting a level left for writing it.
struct LevelWork {
  Status status;
  // The stamp of the source as it was read, when it was.
  std::optional<FileStamp> source;
  // The stamp could not tell a change made after the read (a file system
  // that keeps times coarsely, a file written just before): the level is
  // read again at its turn.
  bool readAgainAtTurn = false;
  // Read by the calling thread at its turn: refused, it is not looked at
  // again then.
  bool readAtTurn = false;
  // Not converted ahead of its turn for want of memory then: converted at
  // its turn.
  bool convertAtTurn = false;
  // Converted afresh (convertAfresh's way): a shortage of memory there is
  // the level's own, and it is not converted afresh again.
  bool convertedAfresh = false;
  // The converted level, when it is to be written.
  std::vector<std::uint8_t> level123;
  // The output held this conversion already when the level was converted
  // (and nothing was deflated): its stamp then. `level123` is empty.
  std::optional<FileStamp> heldOutput;
  // The converted level already written beside its output, when it was.
  std::unique_ptr<PreparedReplacement> prepared;
  // With -l: what the level is (its outcome is `status`'s at the end).
  // Held apart, so that the work of every other kind of batch is small to
  // hand from one thread to another.
  std::unique_ptr<LevelSummary> listing;
  // The version word of the level file read (a whole header whose streams
  // fit the file); nothing for a file that is no level or was not read.
  std::optional<std::int16_t> version;
  // The tiles the conversion drew as others (--map), with their references.
  std::vector<TileSubstitution> substitutions;
  // The step of putting the level in place, ended when the work is let go
  // after its report (PlacingStep).
  PlacingStep placing;
};

// Called for each level once it is written or failed, with what its work
// left: `status` is the level's outcome.
using LevelFinished = std::function<void(std::size_t index, const LevelWork& done)>;

// No budget: levels are taken into work whatever memory they need.
inline constexpr std::uint64_t kUnlimitedMemory = static_cast<std::uint64_t>(-1);

// Where a conversion asks for the memory it will need before it takes it.
class MemoryGate {
 public:
  virtual ~MemoryGate() = default;
  // Waits until `bytes` more may be used for this level; they count as
  // used until its conversion returns. False when the level is not to be
  // converted now after all: the step gives up (its result is dropped).
  [[nodiscard]] virtual bool admit(std::uint64_t bytes) = 0;
  // Whether a conversion that asks for `bytes` takes so much of the room
  // the process has that what earlier levels left in its heap could decide
  // whether it converts: such a level is converted afresh (convertAfresh's
  // way) from the start, at every -j (runBatch's `afreshFrom`).
  virtual bool takesMostOfTheRoom(std::uint64_t /*bytes*/) const { return false; }
};

class LevelSteps {
 public:
  virtual ~LevelSteps() = default;
  // Reads and converts a level, asking `gate` for the memory it needs
  // first; runs on any thread.
  virtual LevelWork convert(const LevelJob& job, MemoryGate& gate) = 0;
  // Converts a level that fell short of memory once more, with all the
  // room a process has, whatever earlier levels took (on real files, in a
  // fresh process): the same work as convert, and the same result where
  // memory suffices. On the calling thread, with no other level in work.
  virtual LevelWork convertAfresh(const LevelJob& job, MemoryGate& gate) { return convert(job, gate); }
  // Readies a converted level's write ahead of its turn (writes it beside
  // its output); on a worker, when the level's turn has not come yet.
  virtual void prepare(const LevelJob& /*job*/, LevelWork& /*work*/) {}
  // Lets a worker keep open the folder of the levels it reads ahead of
  // their turn, one after another (Env::holdFolders), while the hold lives;
  // on that worker. Steps that read through it look at each such level
  // again at its turn (sourceChanged).
  virtual std::unique_ptr<FolderHold> holdFolders() { return nullptr; }
  // True when the source is no longer the file `work` was made from (or a
  // file appeared where none was); on the calling thread, at the level's
  // turn.
  virtual bool sourceChanged(const LevelJob& job, const LevelWork& work) = 0;
  // Puts a converted level in place (or, in a dry run, checks that it could
  // be); on the calling thread, at the level's turn.
  virtual Status write(const LevelJob& job, const LevelWork& work, PlacingStep* placing) = 0;
  // The same text for every path that names the same file.
  virtual std::string identity(const std::string& path) = 0;
  // identity() of each path in turn.
  virtual std::vector<std::string> identities(std::span<const std::string_view> paths) {
    std::vector<std::string> found;
    found.reserve(paths.size());
    for (const std::string_view path : paths) found.push_back(identity(std::string(path)));
    return found;
  }
};

// A failure for want of a resource the system may have again later:
// memory, descriptors, and room on the disk for a level's output. Not a
// property of the level: the batch tries such a level again alone.
bool isResourceShortage(const Status& status);
// A conversion that fell short of memory (not a file step).
bool isConversionShortOfMemory(const Status& status);

// Runs `levels` with up to `jobs` levels in work at once and calls
// `finished` for each, in order, once it is written or failed.
//
// Levels that touch one file (as source or output) are converted one after
// the other. At a level's turn, on the calling thread, a source that changed
// since it was read is read and converted again, and the output is checked
// and written then: a change made before a level's turn gives what one
// level at a time gives. A level that failed for want of memory or
// descriptors while others were in work is tried again alone once they are
// done; only a failure alone counts. Threads that cannot be started are
// done without (with none, the calling thread converts).
//
// Levels that take less than waking a thread does are spread too, without
// a hand-over each: a worker takes several at once, and the calling thread,
// rather than wait for the level whose turn it is, converts the next one
// meanwhile (a level it cannot admit into memory at once is left for its
// turn). One job is then the calling thread's, so that it seldom waits.
//
// Writing is spread as well: a worker whose level waits for others writes
// it ahead (LevelSteps::prepare), and a worker with nothing to convert
// finishes the flush of a level written ahead once another level was
// written since, so that the calling thread mostly renames and flushes the
// folder.
//
// Memory: a level is taken into work only while the memory it asks for
// fits `memoryBudget` beside what the levels in work and those done ahead
// hold; a level larger than that waits for its turn and runs alone. A
// failure for want of memory (a failed allocation included) fails or
// retries that level only, and a failed save made while other levels were
// in work is tried again alone, whatever its error.
//
// Under an address-space limit, where a fresh process has room no earlier
// level took, `afreshFrom` is set: a conversion that asks for more is done
// afresh (convertAfresh's way) from the start, and one that runs out of
// memory is done afresh again, at every -j, so that neither -j nor the
// levels before decide whether it converts.
void runBatch(const std::vector<LevelJob>& levels, unsigned jobs, LevelSteps& steps, const LevelFinished& finished,
              std::uint64_t memoryBudget = kUnlimitedMemory, std::uint64_t afreshFrom = kUnlimitedMemory);

}  // namespace tqm
