// Console keys on Windows: the console input device CONIN$.
#include <windows.h>

#include <atomic>
#include <vector>

#include "console/console_backend.h"
#include "console/console_event_decoder.h"
#include "console/termination_signals.h"

namespace tqm {
namespace {

// What the Ctrl+C cleanup needs to give the console its mode back.
std::atomic<HANDLE> gRestoreHandle{INVALID_HANDLE_VALUE};
DWORD gRestoreMode = 0;

void restoreConsoleMode() {
  const HANDLE handle = gRestoreHandle.load();
  if (handle != INVALID_HANDLE_VALUE) SetConsoleMode(handle, gRestoreMode);
}

std::optional<KeyCodes> decodeRecord(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return std::nullopt;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  return decodeConsoleKeyEvent({key.bKeyDown != FALSE, key.wVirtualKeyCode, key.wVirtualScanCode,
                                static_cast<std::uint8_t>(key.uChar.AsciiChar), key.dwControlKeyState});
}

class ConsoleInputBackend final : public ConsoleBackend {
 public:
  ConsoleInputBackend() {
    handle = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && !GetConsoleMode(handle, &mode)) closeConsole();
    static const bool registered = (onTermination(restoreConsoleMode), true);
    (void)registered;
  }

  ~ConsoleInputBackend() override { closeConsole(); }

  bool isOpen() const override { return handle != INVALID_HANDLE_VALUE; }

  void closeConsole() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }

  // Key presses without line editing and without echo; Ctrl+C still ends
  // the program, after the mode is given back.
  void enterKeyMode() override {
    if (keyModeDepth++ > 0 || handle == INVALID_HANDLE_VALUE) return;
    GetConsoleMode(handle, &savedMode);
    gRestoreMode = savedMode;
    gRestoreHandle.store(handle);
    SetConsoleMode(handle, savedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  }

  void leaveKeyMode() override {
    if (--keyModeDepth > 0 || handle == INVALID_HANDLE_VALUE) return;
    gRestoreHandle.store(INVALID_HANDLE_VALUE);
    SetConsoleMode(handle, savedMode);
    gRestoreHandle = INVALID_HANDLE_VALUE;
  }

  // Looks at every queued event without taking any; true when one of them
  // is a key press. When none is, the queued events (key releases, mouse and
  // focus events) are taken off the queue, since no read would count them,
  // so that waiting on the handle does not wake for them again.
  bool keyQueued() {
    DWORD queued = 0;
    if (!GetNumberOfConsoleInputEvents(handle, &queued) || queued == 0) return false;
    std::vector<INPUT_RECORD> records(queued);
    DWORD count = 0;
    if (!PeekConsoleInputA(handle, records.data(), queued, &count)) return false;
    for (DWORD i = 0; i < count; ++i) {
      if (decodeRecord(records[i])) return true;
    }
    ReadConsoleInputA(handle, records.data(), count, &count);
    return false;
  }

  bool keyQueued(int waitMilliseconds) override {
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (keyQueued()) return true;
    if (WaitForSingleObject(handle, static_cast<DWORD>(waitMilliseconds)) != WAIT_OBJECT_0) return false;
    return keyQueued();
  }

  void discardTypedAhead() override {
    if (handle != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(handle);
  }

  std::optional<KeyCodes> takeKey() override {
    while (handle != INVALID_HANDLE_VALUE) {
      INPUT_RECORD record{};
      DWORD count = 0;
      if (!ReadConsoleInputA(handle, &record, 1, &count)) return std::nullopt;
      if (const std::optional<KeyCodes> codes = decodeRecord(record)) return codes;
    }
    return std::nullopt;
  }

 private:
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD savedMode = 0;
  int keyModeDepth = 0;
};

}  // namespace

std::unique_ptr<ConsoleBackend> openConsoleBackend() { return std::make_unique<ConsoleInputBackend>(); }

}  // namespace tqm
