// A fresh process on POSIX systems: this program's file started again, a
// socket for its standard input and output.
#include <signal.h>
#include <spawn.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "files/fresh_process.h"
#include "report/outcome_codes.h"

extern char** environ;

namespace tqm {

namespace {

// Written once before the first level, read by any thread after.
std::mutex programMutex;
std::string programFile;  // guarded by programMutex

std::error_code systemError(int error) { return {error, std::system_category()}; }

}  // namespace

void setFreshProcessProgram(std::string program) {
  const std::lock_guard lock(programMutex);
  programFile = std::move(program);
}

void endWithStarter() {
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

struct FreshProcess::Process {
  pid_t pid = -1;
  int socket = -1;  // our end; the process has the other as its standard input and output
  int exitStatus = -1;

  ~Process() {
    if (socket >= 0) close(socket);
    waitForEnd();
  }

  void waitForEnd() {
    if (pid < 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = -1;
  }
};

std::unique_ptr<FreshProcess> FreshProcess::start() {
  std::string program;
  {
    const std::lock_guard lock(programMutex);
    program = programFile;
  }
  if (program.empty()) return nullptr;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  auto process = std::make_unique<Process>();
  process->socket = ends[0];
  const int theirs = ends[1];

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(theirs);
    return nullptr;
  }
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    close(theirs);
    return nullptr;
  }
  // Its standard input and output are the socket (dup2 clears close-on-exec);
  // standard error is ours, for what only a crash would say.
  posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO);
  // Signals as a new program has them: none blocked, none ignored that it
  // needs to end with us (a closed socket, an interrupt).
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string argument = kFreshProcessArgument;
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  const int error = posix_spawn(&process->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(theirs);
  if (error != 0) {
    process->pid = -1;
    return nullptr;
  }
  return std::make_unique<FreshProcess>(std::move(process));
}

FreshProcess::FreshProcess(std::unique_ptr<Process> process) : process_(std::move(process)) {}
FreshProcess::~FreshProcess() = default;

Status FreshProcess::send(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // A process that ended early gives EPIPE here, not SIGPIPE.
    const ssize_t sent = ::send(process_->socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return CannotSave(systemError(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return Status::OK();
}

void FreshProcess::sendingDone() { shutdown(process_->socket, SHUT_WR); }

Status FreshProcess::receive(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(process_->socket, out, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CannotOpen(systemError(errno));
    if (got == 0) return CannotOpen(systemError(EPIPE));
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return Status::OK();
}

bool FreshProcess::endedWell() {
  close(std::exchange(process_->socket, -1));
  process_->waitForEnd();
  return process_->exitStatus == 0;
}

}  // namespace tqm
