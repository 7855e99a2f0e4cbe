// This program run again, afresh, for one piece of work: what is sent goes
// to its standard input, what it writes to its standard output comes back.
// A fresh process has all the room the system gives a process, whatever
// this one has taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "level/status.h"

namespace tqm {

// The one argument a fresh process is started with.
inline constexpr char kFreshProcessArgument[] = "--fresh-process";

// The program file a fresh process runs: this program's own, set by it
// before its first level. Until it is set, no fresh process starts (a test
// that runs the batch in its own process converts everything there).
void setFreshProcessProgram(std::string program);

// Called first by a fresh process: it ends when the program that started
// it ends (on Linux), not only when it next writes to it. (Linux ties this
// to the thread that started it: a fresh process is started by a thread
// that waits for its answer.)
void endWithStarter();

// Thread contract: one thread at a time uses a FreshProcess.
class FreshProcess {
 public:
  // Nothing when there is no program to start or it cannot start.
  static std::unique_ptr<FreshProcess> start();
  struct Process;
  // Made by start().
  explicit FreshProcess(std::unique_ptr<Process> process);
  // Closes the process's standard streams and waits for it to end.
  ~FreshProcess();
  FreshProcess(const FreshProcess&) = delete;
  FreshProcess& operator=(const FreshProcess&) = delete;

  Status send(std::span<const std::uint8_t> bytes);
  // Closes the process's standard input: everything is sent.
  void sendingDone();
  // Reads exactly `size` bytes of what the process wrote.
  Status receive(std::uint8_t* out, std::size_t size);
  // Whether the process ended well (status 0) once everything was read.
  bool endedWell();

 private:
  std::unique_ptr<Process> process_;
};

}  // namespace tqm
