// Runs the built converter as a user would, with its standard input piped
// and no controlling terminal, and collects what it printed.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tqm::testing {

struct ProgramResult {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct ProgramOptions {
  std::string input;               // standard input
  std::string workingDirectory;    // empty: the test's own
  long long fileSizeLimit = -1;    // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  long long memoryLimit = -1;      // RLIMIT_AS in bytes
};

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// The converter under test.
std::string converterPath();

// A fresh empty directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const;  // names in the directory, sorted

 private:
  std::string path_;
};

}  // namespace tqm::testing
