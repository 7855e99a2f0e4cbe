// Runs the built converter as a user would, with its standard input piped
// and no controlling terminal, and collects what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tools/temp_dir.h"

namespace tqm::test {

struct ProgramResult {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  long maxResidentKb = 0;  // peak resident memory, KiB
  std::string out;
  std::string err;
};

struct ProgramOptions {
  std::string input;             // standard input
  std::string workingDirectory;  // empty: the test's own
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  uid_t user = 0;                // when set and the test runs as root: run as this user
  // When set, the program's own peak resident memory is measured through
  // this report file (see peak_memory_probe.cpp).
  std::string peakMemoryReport;
  // When set, the capacity of the pipe that takes standard output: a
  // program that prints more than that while the test reads nothing waits.
  int outputPipeSize = 0;
  // Runs in the child just before the converter starts, after its standard
  // streams and folder are set: to close or replace standard input, set a
  // resource limit, and the like.
  std::function<void()> inChild;
};

// A running converter whose output can be watched while it runs.
class ProgramProcess {
 public:
  ProgramProcess(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Collects standard output until it holds `text`; false when the time ran
  // out or the program closed its output first.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Reads nothing until the program waits in a write to its standard
  // output because the pipe is full (see outputPipeSize); false when the
  // time ran out.
  bool waitUntilHeldInOutput(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void signal(int number);
  // Collects the rest of the output and waits for the program to end.
  ProgramResult finish();

 private:
  bool collect(int timeoutMilliseconds);

  pid_t pid_ = -1;
  std::string peakMemoryReport_;
  int out_ = -1;
  int err_ = -1;
  ProgramResult result_;
};

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// The converter under test: the one this build made, or the command named by
// the environment variable TQMCONVERT (to run a Windows build under wine).
std::string converterPath();

}  // namespace tqm::test
