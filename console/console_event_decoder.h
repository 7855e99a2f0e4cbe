// Turning a Windows console key event into the codes read key returns: the
// character byte, or for an extended key a first code (224 for the cursor
// block, Insert, Delete, Home, End, Page Up, Page Down, F11 and F12; 0 for F1
// to F10, Alt combinations and keypad keys with Num Lock off) and the key's
// scan code as the second code.
//
// The event is described with plain types, so that the decoding is tested
// on every platform.
#pragma once

#include <cstdint>
#include <optional>

#include "console/key_decoder.h"

namespace tqm {

// The fields of a KEY_EVENT_RECORD that the decoding reads.
struct ConsoleKeyEvent {
  bool keyDown = true;
  std::uint16_t virtualKeyCode = 0;
  std::uint16_t virtualScanCode = 0;
  std::uint8_t asciiChar = 0;
  std::uint32_t controlKeyState = 0;
};

// The control key state flags, as the console reports them.
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;

// Nothing for events that are no key press: key releases, and presses of
// keys that yield neither a character nor an extended code (Shift, Ctrl,
// Alt, Caps Lock, ...).
std::optional<KeyCodes> decodeConsoleKeyEvent(const ConsoleKeyEvent& event);

}  // namespace tqm
