// Key presses read from the console itself, never from standard input, so
// that what the suffix line left unread never counts as a key.
#pragma once

#include <memory>

#include "console/key_decoder.h"

namespace tqm {

class ConsoleBackend;

class ConsoleKeys {
 public:
  // Opens the console; without one, hasConsole() is false.
  ConsoleKeys();
  explicit ConsoleKeys(std::unique_ptr<ConsoleBackend> backend);
  ~ConsoleKeys();
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  bool hasConsole() const;
  // True while the console is there but the program runs in the background.
  bool inBackground() const;

  // True when a key press is queued or a second code is pending; consumes
  // nothing. Waits up to `waitMilliseconds` for a key to arrive (0: only
  // looks). Never true without a console.
  bool keyAvailable(int waitMilliseconds = 0);

  // Waits for a key press, without echo, and returns its character byte
  // (1 to 255), or for an extended key its first code (224 or 0), keeping the
  // second code pending for the next call, which returns it at once. Without
  // a console returns 0 at once.
  int readKey();

  // Forgets every key typed so far (a pending second code included), so
  // that only a key pressed from now on counts.
  void discardTypedAhead();

  // Keeps the console in key mode (no line editing, no echo) for as long as
  // it lives, so that keys typed between several calls are not echoed
  // either. Each call enters key mode by itself as well.
  class KeyMode {
   public:
    explicit KeyMode(ConsoleKeys& keys);
    ~KeyMode();
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;

   private:
    ConsoleKeys& keys_;
  };

 private:
  std::unique_ptr<ConsoleBackend> backend_;
  int pendingSecond_ = kNoSecondCode;
};

}  // namespace tqm
