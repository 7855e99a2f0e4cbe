// Levels written ahead of their turn: which level a worker writes ahead,
// and which written-ahead level's flush an idle worker may finish.
//
// A worker whose level waits for earlier ones writes it beside its output
// (a temporary file, its writeback started); the calling thread later only
// renames it. The flush (fsync) of such a file is cheapest once another
// level was written after it: that level's folder flush has committed the
// file's blocks, and what is left is the disk cache's flush. An idle worker
// finishes that flush, so that the level's turn need not wait for it.
//
// Not locked itself: the batch holds its lock around every call. Its
// memory is taken when it is made, before any worker starts; nothing here
// allocates afterwards.
#pragma once

#include <cstddef>
#include <vector>

namespace tqm {

class WriteAhead {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // For a window of `window` levels: level i is entry i % window.
  explicit WriteAhead(std::size_t window) : entries_(window) {}

  // Whether the worker that converted level `index` writes it ahead: only
  // while its turn has not come (at its turn the calling thread writes it).
  static bool writesAhead(std::size_t index, std::size_t turn) { return index != turn; }

  // The calling thread wrote (or failed) the level at its turn.
  void levelWritten() { ++written_; }

  // Level `index` is back in its slot: written ahead with its flush still
  // to do (`unflushed`), or not.
  void returned(std::size_t index, bool unflushed);

  // Level `index` left its slot (for its turn, for a flush, or forgotten):
  // no flush of it is due.
  void taken(std::size_t index) { entries_[index % entries_.size()].unflushed = false; }

  // Every level forgotten (the batch goes on alone).
  void forgetAll();

  // The first level in [from, to) written ahead whose flush is left and
  // that waited for another level's write since; kNone when there is none.
  std::size_t flushDue(std::size_t from, std::size_t to) const;

 private:
  struct Entry {
    // Written ahead, in its slot, and its flush not finished: implies the
    // slot holds the level's work.
    bool unflushed = false;
    // How many levels the calling thread had written when this one came
    // back: its flush is due once more have been.
    std::size_t writtenBefore = 0;
  };
  std::vector<Entry> entries_;
  // Levels the calling thread has written (or failed): the turn, or one
  // past it while the next turn has not begun.
  std::size_t written_ = 0;
};

}  // namespace tqm
