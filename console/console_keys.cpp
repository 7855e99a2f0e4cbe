/*
 * Wraps a ConsoleBackend and hands out each key's one or two codes one per readKey call, holding
 * the second in pendingSecond_ until the next call. Reads and availability checks each put the
 * backend in key mode for their own duration through a KeyMode, and the backend counts how deeply
 * these nest.
 */
#include "console/console_keys.h"

#include "console/console_backend.h"

namespace tqm {

ConsoleKeys::ConsoleKeys() : ConsoleKeys(openConsoleBackend()) {}
ConsoleKeys::ConsoleKeys(std::unique_ptr<ConsoleBackend> backend) : backend_(std::move(backend)) {}
ConsoleKeys::~ConsoleKeys() = default;

bool ConsoleKeys::hasConsole() const { return backend_->isOpen(); }

bool ConsoleKeys::inBackground() const { return backend_->inBackground(); }

bool ConsoleKeys::keyAvailable(int waitMilliseconds) {
  if (pendingSecond_ != kNoSecondCode) return true;
  // In the background keyQueued still runs, so the wait lasts as long as asked even though no key
  // comes.
  if (!backend_->isOpen() && !backend_->inBackground()) return false;
  const KeyMode keyMode(*this);
  return backend_->keyQueued(waitMilliseconds);
}

int ConsoleKeys::readKey() {
  if (pendingSecond_ != kNoSecondCode) {
    const int second = pendingSecond_;
    pendingSecond_ = kNoSecondCode;
    return second;
  }
  if (!backend_->isOpen()) return 0;
  const KeyMode keyMode(*this);
  const std::optional<KeyCodes> codes = backend_->takeKey();
  if (!codes) return 0;
  pendingSecond_ = codes->second;
  return codes->first;
}

void ConsoleKeys::discardTypedAhead() {
  pendingSecond_ = kNoSecondCode;
  if (backend_->isOpen()) backend_->discardTypedAhead();
}

ConsoleKeys::KeyMode::KeyMode(ConsoleKeys& keys) : keys_(keys) { keys_.backend_->enterKeyMode(); }
ConsoleKeys::KeyMode::~KeyMode() { keys_.backend_->leaveKeyMode(); }

}  // namespace tqm
