// The end of the program by a signal while levels are being put in place.
#include "console/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "files/temporary_files.h"

namespace tqm {
namespace {

void installAsTheProgramDoes() {
  onTermination(removeTemporaryFiles);
  deferTerminationWhileBusy(stopCreatingFiles);
  whenAtRest(endDeferredTermination);
  installTerminationHandlers();
}

// A thread in the step from putting a level in place to its lines, which
// never ends it (a pipe nobody reads); returns once the step is begun.
void startStepThatNeverEnds() {
  std::atomic<bool> inStep{false};
  std::thread step([&] {
    beginPuttingInPlace();
    inStep = true;
    for (;;) pause();
  });
  step.detach();
  while (!inStep) std::this_thread::yield();
}

// The actions run in the order they were added; one more than the list
// holds is refused at the call instead of being dropped.
std::string gRan;
void first() { gRan += '1'; }
void second() { gRan += '2'; }

TEST(SignalSafeActionsTest, RunInOrderAndOneTooManyIsAnErrorAtTheCall) {
  SignalSafeActions actions;
  actions.add(first);
  actions.add(second);
  for (std::size_t i = 2; i < SignalSafeActions::kMostActions; ++i) actions.add(first);
  EXPECT_THROW(actions.add(second), std::length_error);
  gRan.clear();
  actions.run();
  EXPECT_EQ(gRan, "12" + std::string(SignalSafeActions::kMostActions - 2, '1'));
}

void say(const char* text) { (void)!write(STDERR_FILENO, text, strlen(text)); }

// The signal is handled on a thread that holds what the step under way
// needs (here a lock; in a batch the allocator's or the output's): the
// step still ends, with its lines, and then the program ends by the
// signal. A thread that would start a file meanwhile does not hold it up.
TEST(TerminationSignalsDeathTest, EndsAfterTheStepUnderWayWhateverTheHandlerInterrupted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installAsTheProgramDoes();
        std::mutex needed;
        std::unique_lock holding(needed);
        std::atomic<bool> inStep{false};
        std::thread step([&] {
          beginPuttingInPlace();
          inStep = true;
          const std::lock_guard lock(needed);
          say("step's lines\n");
          endPuttingInPlace();
        });
        while (!inStep) std::this_thread::yield();
        raise(SIGTERM);  // handled on this thread, which holds the lock
        say("handler returned\n");
        std::atomic<bool> lateWaits{false};
        std::thread late([&] {
          const TemporaryFileCreation creation;
          if (creation.allowed()) return;
          lateWaits = true;
          waitForTheEnd();
        });
        late.detach();
        while (!lateWaits) std::this_thread::yield();
        holding.unlock();
        step.join();
        _exit(0);  // not reached: the step's end ends the program
      },
      ::testing::KilledBySignal(SIGTERM), "handler returned\nstep's lines\n$");
}

// The step as a value: handed from the one that began it to the one that
// reports the level, it lasts until its last owner lets it go; a step begun
// inside it is empty and ends nothing.
TEST(TerminationSignalsDeathTest, PlacingStepLastsUntilItsLastOwnerLetsItGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installAsTheProgramDoes();
        std::mutex needed;
        std::unique_lock holding(needed);
        std::atomic<bool> inStep{false};
        std::thread step([&] {
          PlacingStep reporter;
          {
            PlacingStep begun = PlacingStep::begin();
            inStep = true;
            PlacingStep nested = PlacingStep::begin();
            if (nested) say("a nested step is not empty\n");
            reporter = std::move(begun);
            if (begun) say("a moved step is not empty\n");
          }
          const std::lock_guard lock(needed);
          say("step's lines\n");
        });
        while (!inStep) std::this_thread::yield();
        raise(SIGTERM);
        say("handler returned\n");
        holding.unlock();
        step.join();
        _exit(0);  // not reached: the reporter's end ends the program
      },
      ::testing::KilledBySignal(SIGTERM), "handler returned\nstep's lines\n$");
}

// A second signal does not wait for a step that does not end.
TEST(TerminationSignalsDeathTest, SecondSignalEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installAsTheProgramDoes();
        startStepThatNeverEnds();
        raise(SIGINT);
        say("waits for the step\n");
        raise(SIGINT);
        say("not reached\n");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "waits for the step\n$");
}

// A step that does not end (a pipe nobody reads) holds the end up for 30
// seconds at the most: the alarm then ends the program as the first signal
// ends it.
TEST(TerminationSignalsDeathTest, AlarmEndsAWaitThatLastsTooLong) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installAsTheProgramDoes();
        startStepThatNeverEnds();
        raise(SIGTERM);
        const unsigned left = alarm(0);
        if (left > 0 && left <= 30) say("the end waits 30 seconds at the most\n");
        raise(SIGALRM);  // as the alarm would
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "the end waits 30 seconds at the most\n$");
}

}  // namespace
}  // namespace tqm
