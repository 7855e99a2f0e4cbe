// Console keys on POSIX: the controlling terminal, /dev/tty.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <vector>

#include "console/console_backend.h"
#include "console/key_decoder.h"
#include "console/termination_signals.h"

namespace tqm {
namespace {

// How long the rest of an escape sequence may take to arrive after its
// Escape byte before the Escape counts as a key of its own.
constexpr int kEscapeSequenceMilliseconds = 50;
// How often a key wait looks whether the program is still in the
// foreground.
constexpr int kForegroundCheckMilliseconds = 250;

// What the signal cleanups need to give the terminal its settings back, and
// to take key mode up again after a suspension: set while the program wants
// key mode, -1 otherwise. Key mode is applied only while the program is in
// the terminal's foreground: a background job that changes the terminal's
// settings is stopped ("Stopped (tty output)").
std::atomic<int> gRestoreFd{-1};
std::atomic<bool> gKeyModeApplied{false};
termios gRestoreSettings{};
termios gKeyModeSettings{};

bool inForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Sets `settings` even from the background: giving the terminal its own
// settings back must not wait for the foreground.
void setFromAnywhere(int fd, const termios& settings) {
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  tcsetattr(fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void restoreTerminal() {
  const int fd = gRestoreFd.load();
  if (fd >= 0 && gKeyModeApplied.exchange(false)) setFromAnywhere(fd, gRestoreSettings);
}

// After a suspension: key mode again, when the program continues in the
// foreground (fg); continued in the background (bg), the terminal is left
// as it is.
void resumeKeyMode() {
  const int fd = gRestoreFd.load();
  if (fd >= 0 && inForeground(fd) && tcsetattr(fd, TCSANOW, &gKeyModeSettings) == 0) gKeyModeApplied.store(true);
}

class TerminalBackend final : public ConsoleBackend {
 public:
  TerminalBackend() {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && tcgetattr(fd, &saved) != 0) closeConsole();
    static const bool registered = (onTermination(restoreTerminal), onSuspension(restoreTerminal, resumeKeyMode), true);
    (void)registered;
  }

  ~TerminalBackend() override { closeConsole(); }

  // A program run in the background (not in the terminal's foreground
  // process group) does not wait for keys: the terminal would stop it.
  bool isOpen() const override { return fd >= 0 && inForeground(fd); }
  bool inBackground() const override { return fd >= 0 && !inForeground(fd); }

  void enterKeyMode() override {
    if (keyModeDepth++ > 0 || fd < 0) return;
    tcgetattr(fd, &saved);
    termios keyMode = saved;
    keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    keyMode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    gRestoreSettings = saved;
    gKeyModeSettings = keyMode;
    gRestoreFd.store(fd);
    if (inForeground(fd) && tcsetattr(fd, TCSANOW, &keyMode) == 0) gKeyModeApplied.store(true);
  }

  void leaveKeyMode() override {
    if (--keyModeDepth > 0 || fd < 0) return;
    if (gKeyModeApplied.exchange(false)) setFromAnywhere(fd, saved);
    gRestoreFd.store(-1);
  }

  bool keyQueued(int waitMilliseconds) override {
    if (fd < 0) return false;
    if (!inForeground(fd)) {
      // No key reaches a background job; reading would stop it.
      poll(nullptr, 0, waitMilliseconds);
      return false;
    }
    decodeFront(false);
    if (!queue.empty()) return true;
    if (!receive(waitMilliseconds)) return false;
    decodeFront(false);
    return !queue.empty();
  }

  void discardTypedAhead() override {
    queue.clear();
    if (fd >= 0) tcflush(fd, TCIFLUSH);
  }

  std::optional<KeyCodes> takeKey() override {
    // A job put in the background (Ctrl+Z, then bg) stops waiting.
    while (isOpen()) {
      const DecodedInput input = decodeFront(true);
      if (input.status == DecodeStatus::kKey) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(input.consumed));
        return input.codes;
      }
      receive(kForegroundCheckMilliseconds);
    }
    return std::nullopt;
  }

 private:
  void closeConsole() {
    if (fd >= 0) close(fd);
    fd = -1;
    gRestoreFd.store(-1);
    gKeyModeApplied.store(false);
  }

  // Waits up to `milliseconds` (-1: without limit) for bytes and appends
  // them to the queue. Returns false when none came. A terminal that is gone
  // closes the console, so that nothing waits for it again.
  bool receive(int milliseconds) {
    pollfd request{fd, POLLIN, 0};
    const int ready = poll(&request, 1, milliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return false;
    std::array<std::uint8_t, 64> bytes{};
    const ssize_t count = ready > 0 ? read(fd, bytes.data(), bytes.size()) : -1;
    if (count <= 0) {
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
      closeConsole();
      return false;
    }
    queue.insert(queue.end(), bytes.begin(), bytes.begin() + count);
    return true;
  }

  // Decodes the queue's first key, dropping what is not a key. With
  // `settle`, waits briefly for the rest of an escape sequence.
  DecodedInput decodeFront(bool settle) {
    while (!queue.empty()) {
      DecodedInput input = decodeTerminalKey(queue, true);
      if (input.status == DecodeStatus::kIncomplete) {
        if (!settle) return input;
        if (fd >= 0 && receive(kEscapeSequenceMilliseconds)) continue;
        input = decodeTerminalKey(queue, false);
      }
      if (input.status == DecodeStatus::kKey) return input;
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(input.consumed));
    }
    return {};
  }

  int fd = -1;
  termios saved{};
  int keyModeDepth = 0;
  std::vector<std::uint8_t> queue;
};

}  // namespace

std::unique_ptr<ConsoleBackend> openConsoleBackend() { return std::make_unique<TerminalBackend>(); }

}  // namespace tqm
