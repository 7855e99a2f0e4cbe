/*
 * Starts worker threads and runs lists of tasks on them. On glibc each WorkerThread maps its own
 * stack, at least the default size, with a guard page below it, and starts its body on that stack
 * through pthreads; elsewhere it wraps std::thread. Joining, or destroying the holder, joins the
 * thread before its stack is unmapped. runTogether shares an atomic counter between the calling
 * thread and its workers, and runInParts splits a range into tasks for it.
 */
#include "batch/worker_thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#else
#include <thread>
#endif

namespace tqm {

#if defined(__GLIBC__)

struct WorkerThread::Thread {
  std::function<void()> body;
  void* stack = MAP_FAILED;
  std::size_t stackSize = 0;
  pthread_t handle{};
  bool running = false;

  ~Thread() {
    // Joins before unmapping, since the thread is still running on that stack.
    if (running) pthread_join(handle, nullptr);
    if (stack != MAP_FAILED) munmap(stack, stackSize);
  }

  static void* run(void* self) {
    static_cast<Thread*>(self)->body();
    return nullptr;
  }
};

// The holder is made first, so a throw below destroys it and unmaps any stack already mapped.
WorkerThread::WorkerThread(std::function<void()> body, std::size_t leastStack) : thread_(std::make_unique<Thread>()) {
  thread_->body = std::move(body);
  pthread_attr_t attributes;
  if (const int error = pthread_getattr_default_np(&attributes); error != 0) {
    throw std::system_error(error, std::generic_category());
  }
  // Frees the attributes on every return or throw from here on.
  const struct Destroy {
    pthread_attr_t* attributes;
    ~Destroy() { pthread_attr_destroy(attributes); }
  } destroy{&attributes};
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  // The stack as large as the threads' default (the batch's 512 KiB under
  // an address-space limit) or `leastStack`, mapped here and unmapped at
  // the join.
  size = std::max(size, leastStack);
  // Below it a page that no access may touch: a stack that overflows
  // faults there instead of writing over whatever lies below.
  const std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  thread_->stackSize = size + guard;
  thread_->stack =
      mmap(nullptr, thread_->stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (thread_->stack == MAP_FAILED) throw std::system_error(errno, std::generic_category());
  // The guard is the lowest page, since the stack grows down toward it; the thread gets the rest
  // above it.
  if (mprotect(thread_->stack, guard, PROT_NONE) != 0) throw std::system_error(errno, std::generic_category());
  pthread_attr_setstack(&attributes, static_cast<char*>(thread_->stack) + guard, size);
  if (const int error = pthread_create(&thread_->handle, &attributes, &Thread::run, thread_.get()); error != 0) {
    throw std::system_error(error, std::generic_category());
  }
  // Set only after pthread_create succeeds, so ~Thread never joins a thread that was never made.
  thread_->running = true;
}

void WorkerThread::join() {
  if (thread_ && thread_->running) {
    pthread_join(thread_->handle, nullptr);
    thread_->running = false;
  }
  // Dropping the holder unmaps the stack now, not only when the WorkerThread is destroyed.
  thread_.reset();
}

#else

struct WorkerThread::Thread {
  std::thread thread;
  ~Thread() {
    if (thread.joinable()) thread.join();
  }
};

WorkerThread::WorkerThread(std::function<void()> body, std::size_t /*leastStack*/)
    : thread_(std::make_unique<Thread>()) {
  thread_->thread = std::thread(std::move(body));
}

void WorkerThread::join() { thread_.reset(); }

#endif

WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;
WorkerThread::~WorkerThread() { join(); }

void runInParts(std::size_t count, unsigned jobs, const std::function<void(std::size_t from, std::size_t to)>& part) {
  // There is one part unless there are several jobs and at least twice kStepsWorthAThread steps;
  // e.g. 10000 steps on 4 jobs give 2 parts, [0,5000) and [5000,10000).
  const std::size_t parts = jobs > 1 ? count / kStepsWorthAThread : 1;
  if (parts <= 1) {
    part(0, count);
    return;
  }
  std::vector<std::function<void()>> tasks;
  tasks.reserve(parts);
  for (std::size_t i = 0; i < parts; ++i) {
    // The bounds i*count/parts cover [0,count) with no gap or overlap; capturing part by reference
    // holds because runTogether returns only after every task has run.
    tasks.emplace_back([&part, from = i * count / parts, to = (i + 1) * count / parts] { part(from, to); });
  }
  runTogether(tasks, jobs);
}

void runTogether(std::span<const std::function<void()>> tasks, unsigned jobs) {
  constexpr std::size_t kTaskStack = 8 << 20;
  std::vector<std::exception_ptr> failures(tasks.size());
  std::atomic<std::size_t> next{0};
  const auto takeTasks = [&] {
    // Each thread takes the next index until none is left, so each task runs once; each failure
    // goes into its own slot, so no lock is needed.
    for (std::size_t i = next++; i < tasks.size(); i = next++) {
      try {
        tasks[i]();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  if (tasks.empty()) return;
  {
    // The calling thread is one of the jobs.
    const std::size_t workers = std::min<std::size_t>(std::max(jobs, 1u), tasks.size()) - 1;
    std::vector<WorkerThread> threads;
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
      try {
        threads.emplace_back(takeTasks, kTaskStack);
      } catch (const std::exception&) {
        // When a worker cannot start, no more are tried; the calling thread and the workers
        // already running take its tasks.
        break;
      }
    }
    takeTasks();
  }
  // Every worker was joined when the vector left the block above, so all tasks have finished
  // before the lowest-indexed failure is rethrown.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace tqm
