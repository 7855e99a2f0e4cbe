/*
 * Starts a program in a child process joined to the test by three pipes. The child redirects them,
 * leaves its session, applies the folder, size limit, user and hook from ProgramOptions, then runs
 * the program, either directly or through the peak-memory probe. The parent writes all of the
 * input and closes standard input at once, then gathers standard output and error through poll in
 * collect. waitForOutput and waitUntilHeldInOutput let a test act while the program is still
 * running. finish drains both pipes to their end, reaps the child and fills ProgramResult. The
 * destructor kills and reaps a child that finish never reaped.
 */
#include "tools/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tqm::test {
namespace {

void setLimit(int resource, long long value) {
  // A negative value leaves the limit unset. Otherwise the soft and hard limits are set alike.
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
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
  // program.
  if (options.fileSizeLimit >= 0) std::signal(SIGXFSZ, SIG_IGN);
  setLimit(RLIMIT_FSIZE, options.fileSizeLimit);
  // setgid comes before setuid because once the user is dropped from root, changing the group is
  // no longer permitted.
  if (options.user != 0 && geteuid() == 0 && (setgid(options.user) != 0 || setuid(options.user) != 0)) _exit(125);
  if (options.inChild) options.inChild();
  std::vector<char*> argv;
  // With a report path, argv becomes probe, report, program, args..., so execv below runs the
  // probe, which then runs the program.
  const std::string probe = PEAK_MEMORY_PROBE_PATH;
  if (!options.peakMemoryReport.empty()) {
    argv.push_back(const_cast<char*>(probe.c_str()));
    argv.push_back(const_cast<char*>(options.peakMemoryReport.c_str()));
  }
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // execv does no PATH search, so `program` must be a path. Exit codes 127, 126 and 125 tell a
  // failed exec, chdir or user change apart.
  execv(argv.front(), argv.data());
  _exit(127);
}

// Reads what one descriptor has; closes it and returns false at its end.
bool drain(int& fd, std::string& into) {
  // Makes one read per call. A return of zero (end of output) or an error closes the descriptor.
  std::array<char, 65536> buffer{};
  const ssize_t n = read(fd, buffer.data(), buffer.size());
  if (n > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }
  close(fd);
  fd = -1;
  return false;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::string& program, const std::vector<std::string>& args,
                               const ProgramOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The child closes the parent's ends. Otherwise its own copy of the input pipe's write end
    // would keep its standard input from ever reaching end of file.
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    runChild(program, args, options, inPipe[0], outPipe[1], errPipe[1]);
  }
  // The parent closes the child's ends so that reading out_ and err_ reaches end of file once the
  // child side closes them.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  out_ = outPipe[0];
  if (options.outputPipeSize > 0 && fcntl(out_, F_SETPIPE_SZ, options.outputPipeSize) < 0) {
    throw std::runtime_error("F_SETPIPE_SZ");
  }
  err_ = errPipe[0];
  peakMemoryReport_ = options.peakMemoryReport;
  // The converter reads one line at most; a short input fits in the pipe.
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < options.input.size()) {
    const ssize_t n = write(inPipe[1], options.input.data() + written, options.input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Closing the write end gives the program end of file on standard input.
  close(inPipe[1]);
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    // pid_ is still positive only when finish has not run. The kill followed by finish drains the
    // pipes and reaps the child.
    kill(pid_, SIGKILL);
    finish();
  }
}

bool ProgramProcess::collect(int timeoutMilliseconds) {
  // poll skips a descriptor that is -1, so a pipe that drain already closed is simply not watched.
  // A timeout or an error returns false.
  std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), timeoutMilliseconds) <= 0) return false;
  // A pipe at its end reports readiness, such as POLLHUP. drain then reads zero and closes it.
  if (fds[0].revents != 0) drain(out_, result_.out);
  if (fds[1].revents != 0) drain(err_, result_.err);
  return true;
}

bool ProgramProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches everything collected so far, so text printed before this call also counts. It polls
  // in 20 ms steps until the deadline.
  while (result_.out.find(text) == std::string::npos) {
    if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) return false;
    collect(20);
  }
  return true;
}

bool ProgramProcess::waitUntilHeldInOutput(std::chrono::milliseconds timeout) {
  // The system call a process waits in, and its first argument, as Linux
  // shows them: "1 0x1 ..." for write(1, ...) on x86-64.
  const std::string held = std::to_string(SYS_write) + " 0x1 ";
  // Reopened on each pass because the file shows the process's state at the moment it is read.
  // Nothing is read from the pipe meanwhile, so a full pipe stays full.
  const std::string syscallFile = "/proc/" + std::to_string(pid_) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(syscallFile);
    std::string now;
    std::getline(in, now);
    if (now.starts_with(held)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void ProgramProcess::signal(int number) { kill(pid_, number); }

ProgramResult ProgramProcess::finish() {
  while (out_ >= 0 || err_ >= 0) collect(-1);
  int status = 0;
  rusage usage{};
  wait4(pid_, &status, 0, &usage);
  pid_ = -1;
  // exitStatus stays -1 after a signal, and signal stays 0 after a normal exit.
  if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  // ru_maxrss is in KiB on Linux. With the probe, wait4 measures the probe itself, so the figure
  // the probe wrote to the report replaces it.
  result_.maxResidentKb = usage.ru_maxrss;
  if (!peakMemoryReport_.empty()) {
    std::ifstream report(peakMemoryReport_);
    report >> result_.maxResidentKb;
    // The report is removed once read, so a later run with the same path does not read an old
    // figure.
    std::remove(peakMemoryReport_.c_str());
  }
  return result_;
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  // After finish sets pid_ to -1, the temporary's destructor sends no signal.
  return ProgramProcess(program, args, options).finish();
}

std::string converterPath() {
  const char* command = std::getenv("TQMCONVERT");
  // An empty TQMCONVERT counts as unset, which falls back to the TQMCONVERT_PATH macro.
  return command != nullptr && *command != '\0' ? command : TQMCONVERT_PATH;
}

}  // namespace tqm::test
