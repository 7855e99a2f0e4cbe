// A worker of the batch: a thread whose stack is given back to the system
// the moment the thread is joined. (The C library keeps a joined thread's
// stack for the next thread it starts: room that a level tried alone under
// an address-space limit needs, and that one level at a time has.)
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

namespace tqm {

class WorkerThread {
 public:
  // Starts `body` on a new thread, whose stack is the threads' default or
  // `leastStack` bytes if that is more (where the C library lets it be
  // chosen); throws std::system_error when the system gives none.
  explicit WorkerThread(std::function<void()> body, std::size_t leastStack = 0);
  ~WorkerThread();  // joins
  WorkerThread(WorkerThread&&) noexcept;
  WorkerThread& operator=(WorkerThread&&) = delete;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void join();

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

// Runs each of `tasks` once, on up to `jobs` threads at once: the calling
// thread and workers, each taking the next task not yet taken; the tasks
// a worker could not be started for are run by the others. A worker's
// stack is at least what a process's first thread usually has (8 MiB), so
// that a task may go as deep as it would on the calling thread (the
// batch's own workers may have less, under an address-space limit).
// Returns once every task has run; what a task threw (memory ran out) is
// thrown then, the first task's first.
void runTogether(std::span<const std::function<void()>> tasks, unsigned jobs);

// From how many small steps (a path looked up, a level's job made: a few
// hundred nanoseconds each) a part is worth a thread of its own: about
// what starting one costs.
inline constexpr std::size_t kStepsWorthAThread = 4096;

// Runs `part(from, to)` over [0, count) in parts of at least
// kStepsWorthAThread, on up to `jobs` threads at once (runTogether); one
// part, on the calling thread, where there are not that many.
void runInParts(std::size_t count, unsigned jobs, const std::function<void(std::size_t from, std::size_t to)>& part);

}  // namespace tqm
