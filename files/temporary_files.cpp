#include "files/temporary_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tqm {

// One note. Entries are never freed: a signal handler may be reading one at
// any moment. An entry goes kFree -> kTaken (its owner's, no file yet) ->
// kNoted (a file to remove) -> kTaken -> kFree; the handler takes a kNoted
// entry as kRemoving, after which its owner leaves it alone.
struct TemporaryFileNote::Entry {
  enum State : int { kFree, kTaken, kNoted, kRemoving };
  std::atomic<int> state{kTaken};
  Entry* next = nullptr;
  // Written by the owner while kTaken, read by the handler while kNoted.
  int folderFd = -1;
  std::unique_ptr<char[]> text;  // the name in the folder, or the whole path
  std::size_t capacity = 0;
};

namespace {

using Entry = TemporaryFileNote::Entry;
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<Entry*>::is_always_lock_free);

std::atomic<Entry*> gEntries{nullptr};
std::atomic<int> gCreating{0};
std::atomic<int> gPuttingInPlace{0};
std::atomic<bool> gStopping{false};
// Run by the thread that ends the last creation or step once stopping began.
std::atomic<void (*)()> gAtRest{nullptr};

// How long removing the files waits for a creation under way: one system
// call on a thread that holds nothing the remover needs.
constexpr std::chrono::seconds kLongestWait(30);

#ifndef _WIN32
// Every signal but those a fault raises on this very thread.
sigset_t heldSignals() {
  sigset_t held;
  sigfillset(&held);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&held, fault);
  return held;
}
#endif

// Sleeps a millisecond; safe in a signal handler.
void pauseBriefly() {
#ifdef _WIN32
  Sleep(1);
#else
  const timespec millisecond{0, 1'000'000};
  nanosleep(&millisecond, nullptr);
#endif
}

// Waits until `counter` is 0, or the wait is over.
void waitForNone(const std::atomic<int>& counter) {
  const long rounds = std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count();
  for (long round = 0; counter.load() > 0 && round < rounds; ++round) pauseBriefly();
}

bool atRest() { return gCreating.load() == 0 && gPuttingInPlace.load() == 0; }

// Called after a creation or a step ended on this thread, with its signals
// as they were before it.
void afterEnding() {
  if (!gStopping.load() || !atRest()) return;
  if (void (*const action)() = gAtRest.load()) action();
}

// This thread's step, when it is in one.
thread_local bool tInStep = false;
#ifndef _WIN32
thread_local sigset_t tMaskBeforeStep;
#endif

}  // namespace

TemporaryFileCreation::TemporaryFileCreation() {
#ifndef _WIN32
  const sigset_t held = heldSignals();
  pthread_sigmask(SIG_BLOCK, &held, &previousMask_);
#endif
  gCreating.fetch_add(1);
  allowed_ = !gStopping.load();
  // A creation that is not allowed is not under way: the thread waits for
  // the end, which must not wait for it.
  if (!allowed_) gCreating.fetch_sub(1);
}

TemporaryFileCreation::~TemporaryFileCreation() {
  if (allowed_) gCreating.fetch_sub(1);
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
#endif
  if (allowed_) afterEnding();
}

TemporaryFileNote::TemporaryFileNote(std::size_t pathLength) : entry_(nullptr) {
  for (Entry* entry = gEntries.load(); entry != nullptr; entry = entry->next) {
    int expected = Entry::kFree;
    if (entry->state.compare_exchange_strong(expected, Entry::kTaken)) {
      entry_ = entry;
      break;
    }
  }
  if (entry_ == nullptr) {
    auto fresh = std::make_unique<Entry>();
    Entry* head = gEntries.load();
    do {
      fresh->next = head;
    } while (!gEntries.compare_exchange_weak(head, fresh.get()));
    entry_ = fresh.release();
  }
  if (entry_->capacity <= pathLength) {
    try {
      entry_->text = std::make_unique<char[]>(pathLength + 1);
    } catch (...) {
      entry_->capacity = 0;
      entry_->text.reset();
      entry_->state.store(Entry::kFree);
      throw;
    }
    entry_->capacity = pathLength + 1;
  }
}

TemporaryFileNote::~TemporaryFileNote() {
  forget();
  entry_->state.store(Entry::kFree);
}

void TemporaryFileNote::note(int folderFd, std::string_view name, std::string_view path) {
  const std::string_view kept = folderFd >= 0 ? name : path;
  if (kept.size() >= entry_->capacity) return;  // taken too small: nothing to note it in
  std::memcpy(entry_->text.get(), kept.data(), kept.size());
  entry_->text[kept.size()] = '\0';
  entry_->folderFd = folderFd;
  entry_->state.store(Entry::kNoted);
}

void TemporaryFileNote::forget() {
  int expected = Entry::kNoted;
  if (entry_->state.compare_exchange_strong(expected, Entry::kTaken)) return;
  // The handler is removing the file and ends the program: the folder it
  // removes it from must stay open until then.
  if (expected == Entry::kRemoving) waitForTheEnd();
}

bool stopCreatingFiles() {
  gStopping.store(true);
  return atRest();
}

void whenAtRest(void (*action)()) { gAtRest.store(action); }

void removeTemporaryFiles() {
  gStopping.store(true);
  // A creation takes one system call. Steps are not waited for here: the
  // caller waited for them (stopCreatingFiles), or chose not to.
  waitForNone(gCreating);
  for (Entry* entry = gEntries.load(); entry != nullptr; entry = entry->next) {
    int expected = Entry::kNoted;
    if (!entry->state.compare_exchange_strong(expected, Entry::kRemoving)) continue;
#ifdef _WIN32
    // The path is UTF-8; the wide name is made on the stack.
    wchar_t wide[32768];
    if (MultiByteToWideChar(CP_UTF8, 0, entry->text.get(), -1, wide, 32768) > 0) DeleteFileW(wide);
#else
    if (entry->folderFd >= 0) {
      unlinkat(entry->folderFd, entry->text.get(), 0);
    } else {
      unlink(entry->text.get());
    }
#endif
  }
}

void waitForTheEnd() {
  for (;;) {
#ifdef _WIN32
    Sleep(INFINITE);
#else
    // Held signals stay held: the handler on another thread ends the
    // program.
    pause();
#endif
  }
}

bool beginPuttingInPlace() {
  if (tInStep) return true;
#ifndef _WIN32
  const sigset_t held = heldSignals();
  pthread_sigmask(SIG_BLOCK, &held, &tMaskBeforeStep);
#endif
  gPuttingInPlace.fetch_add(1);
  if (gStopping.load()) {
    gPuttingInPlace.fetch_sub(1);
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &tMaskBeforeStep, nullptr);
#endif
    return false;
  }
  tInStep = true;
  return true;
}

PlacingStep PlacingStep::begin() {
  PlacingStep step;
  if (tInStep) return step;  // the outer step ends it
  if (!beginPuttingInPlace()) waitForTheEnd();
  step.active_ = true;
  return step;
}

void endPuttingInPlace() {
  if (!tInStep) return;
  tInStep = false;
  gPuttingInPlace.fetch_sub(1);
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &tMaskBeforeStep, nullptr);
#endif
  afterEnding();
}

}  // namespace tqm
