/*
 * Keeps, for each ring slot, whether its written-ahead level still owes a flush and the written
 * count when it came back; the flush is due once written_ exceeds it.
 */
#include "batch/write_ahead.h"

namespace tqm {

void WriteAhead::returned(std::size_t index, bool unflushed) {
  Entry& entry = entries_[index % entries_.size()];
  entry.unflushed = unflushed;
  entry.writtenBefore = written_;
}

void WriteAhead::forgetAll() {
  for (Entry& entry : entries_) entry.unflushed = false;
}

std::size_t WriteAhead::flushDue(std::size_t from, std::size_t to) const {
  for (std::size_t index = from; index < to; ++index) {
    const Entry& entry = entries_[index % entries_.size()];
    if (entry.unflushed && entry.writtenBefore < written_) return index;
  }
  return kNone;
}

}  // namespace tqm
