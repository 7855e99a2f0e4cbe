// The platform's console input, as ConsoleKeys uses it: the terminal on
// POSIX (console_keys_posix.cpp), CONIN$ on Windows (console_keys_windows.cpp).
#pragma once

#include <memory>
#include <optional>

#include "console/key_decoder.h"

namespace tqm {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // False without a console, once the console has gone away, and while the
  // program does not own the console (a background job).
  virtual bool isOpen() const = 0;
  // True while the console is there but another job owns it (a background
  // job): the program touches none of its settings then.
  virtual bool inBackground() const { return false; }
  // Key mode: no line editing and no echo, with the console's settings
  // given back when the program is interrupted. Calls nest.
  virtual void enterKeyMode() = 0;
  virtual void leaveKeyMode() = 0;
  // True when a key press is queued; waits up to `waitMilliseconds` for one
  // (0: only looks), also in the background, where none ever comes.
  // Consumes nothing.
  virtual bool keyQueued(int waitMilliseconds) = 0;
  // Drops every key press typed so far and not yet taken.
  virtual void discardTypedAhead() = 0;
  // Waits for a key press and takes it; nothing once the console is gone.
  virtual std::optional<KeyCodes> takeKey() = 0;
};

// The console of this process, closed when there is none.
std::unique_ptr<ConsoleBackend> openConsoleBackend();

}  // namespace tqm
