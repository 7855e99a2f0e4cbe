// Console keys on POSIX: the controlling terminal, /dev/tty.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <vector>

#include "app/console_backend.h"
#include "app/key_decoder.h"
#include "app/termination_signals.h"

namespace tqm {
namespace {

// How long the rest of an escape sequence may take to arrive after its
// Escape byte before the Escape counts as a key of its own.
constexpr int kEscapeSequenceMilliseconds = 50;

// What the signal cleanups need to give the terminal its settings back, and
// to take key mode up again after a suspension: set while the program is in
// key mode, -1 otherwise.
std::atomic<int> gRestoreFd{-1};
termios gRestoreSettings{};
termios gKeyModeSettings{};

void restoreTerminal() {
  const int fd = gRestoreFd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gRestoreSettings);
}

void resumeKeyMode() {
  const int fd = gRestoreFd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gKeyModeSettings);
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
  bool isOpen() const override { return fd >= 0 && tcgetpgrp(fd) == getpgrp(); }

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
    tcsetattr(fd, TCSANOW, &keyMode);
  }

  void leaveKeyMode() override {
    if (--keyModeDepth > 0 || fd < 0) return;
    gRestoreFd.store(-1);
    tcsetattr(fd, TCSANOW, &saved);
  }

  bool keyQueued(int waitMilliseconds) override {
    if (fd < 0) return false;
    decodeFront(false);
    if (!queue.empty()) return true;
    if (!receive(waitMilliseconds)) return false;
    decodeFront(false);
    return !queue.empty();
  }

  std::optional<KeyCodes> takeKey() override {
    while (fd >= 0) {
      const DecodedInput input = decodeFront(true);
      if (input.status == DecodeStatus::kKey) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(input.consumed));
        return input.codes;
      }
      receive(-1);
    }
    return std::nullopt;
  }

 private:
  void closeConsole() {
    if (fd >= 0) close(fd);
    fd = -1;
    gRestoreFd.store(-1);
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
