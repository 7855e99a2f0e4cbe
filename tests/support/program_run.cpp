/*
 * Starts a program in a forked child with its three standard streams on pipes, an optional working
 * directory and resource limits. The parent then feeds the child its input and gathers both
 * outputs in one poll loop until the child closes them. It then reaps the child for its exit
 * status or signal. TempDir gives each test its own directory under the system temporary directory
 * and removes it even after a test took permissions away.
 */
#include "tests/support/program_run.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tqm::testing {
namespace {

// A negative value leaves the inherited limit alone. Soft and hard limits get the same value so
// the program cannot raise them again, and a failing setrlimit is ignored.
void setLimit(int resource, long long value) {
  if (value < 0) return;
  rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  setrlimit(resource, &limit);
}

[[noreturn]] void runChild(const std::string& program, const std::vector<std::string>& args,
                           const ProgramOptions& options, int in, int out, int err) {
  setsid();  // no controlling terminal: the converter sees no console
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Statuses 126 and 127 follow the shell's convention for a program that could not be run, so a
  // test can tell a failed chdir or execv from the converter's own exit codes.
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the
  // process, so a test sees how the converter handles a full disk.
  if (options.fileSizeLimit >= 0) std::signal(SIGXFSZ, SIG_IGN);
  setLimit(RLIMIT_FSIZE, options.fileSizeLimit);
  setLimit(RLIMIT_AS, options.memoryLimit);
  // execv takes a null-terminated array whose first element is the program itself.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Feeds `input` to fd `in` and collects fds `out` and `err` until both close.
void pump(const std::string& input, int in, int out, int err, ProgramResult& result) {
  std::size_t written = 0;
  // With nothing to send, closing at once lets the child read end of file on its first read.
  if (input.empty()) {
    close(in);
    in = -1;
  }
  std::array<char, 65536> buffer{};
  while (out >= 0 || err >= 0) {
    // poll ignores entries whose fd is negative, which is why a closed stream is set to -1 rather
    // than removed from the array.
    std::array<pollfd, 3> fds{{{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        // A read of 0 (end of file) and a failed read both end that stream.
        close(fds[i].fd);
        (i == 0 ? out : err) = -1;
      }
    }
    if (in >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Writes may be partial. Input is closed once all of it is written or once the child stops
      // taking it, as when a write fails with EPIPE after the child exited.
      if (n <= 0 || written == input.size()) {
        close(in);
        in = -1;
      }
    }
  }
  // Both outputs can close before all input was written.
  if (in >= 0) close(in);
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    runChild(program, args, options, inPipe[0], outPipe[1], errPipe[1]);
  }
  // The parent drops its copies of the child's ends; otherwise the output pipes would never report
  // end of file and pump would wait forever.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // A converter that stops reading its input early must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  ProgramResult result;
  pump(options.input, inPipe[1], outPipe[0], errPipe[0], result);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string converterPath() { return TQMCONVERT_PATH; }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tqmtest.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission that a test took away, then remove it all.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // Each directory gets its permissions back before the iterator steps into it, so the walk can
    // descend into folders a test made unreadable. Every error is swallowed so the destructor
    // never throws.
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  // Unlike the destructor, this throws if the directory cannot be read. Names are sorted because
  // directory order is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tqm::testing
