#include "console/console_event_decoder.h"

#include "console/key_codes.h"

namespace tqm {
namespace {

// Virtual key codes.
constexpr std::uint16_t kVkF1 = 0x70;
constexpr std::uint16_t kVkF10 = 0x79;
constexpr std::uint16_t kVkF11 = 0x7A;
constexpr std::uint16_t kVkF12 = 0x7B;
constexpr int kScanF11 = 133;
constexpr int kScanF12 = 134;
constexpr int kScanF1 = 59;

// PC scan codes of the keys of the cursor block and of the keypad with Num
// Lock off: Home, Up, Page Up, Left, (keypad 5), Right, End, Down, Page Down,
// Insert, Delete.
bool isNavigationScanCode(std::uint16_t scanCode) {
  return scanCode >= 71 && scanCode <= 83 && scanCode != 74 && scanCode != 76 && scanCode != 78;
}

}  // namespace

std::optional<KeyCodes> decodeConsoleKeyEvent(const ConsoleKeyEvent& event) {
  if (!event.keyDown) return std::nullopt;
  const std::uint16_t vk = event.virtualKeyCode;
  if (vk >= kVkF1 && vk <= kVkF10) return KeyCodes{kFunctionKeyFirstCode, kScanF1 + (vk - kVkF1)};
  if (vk == kVkF11) return KeyCodes{kExtendedKeyFirstCode, kScanF11};
  if (vk == kVkF12) return KeyCodes{kExtendedKeyFirstCode, kScanF12};
  if (isNavigationScanCode(event.virtualScanCode) && event.asciiChar == 0) {
    // The gray keys are "enhanced"; the keypad's, with Num Lock off, are not.
    const bool enhanced = (event.controlKeyState & kEnhancedKey) != 0;
    return KeyCodes{enhanced ? kExtendedKeyFirstCode : kFunctionKeyFirstCode, event.virtualScanCode};
  }
  const bool alt = (event.controlKeyState & (kLeftAltPressed | kRightAltPressed)) != 0;
  const bool ctrl = (event.controlKeyState & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  // Alt with a key; Ctrl and Alt together is AltGr, which types characters.
  if (alt && !ctrl && event.asciiChar != 0) return KeyCodes{kFunctionKeyFirstCode, event.virtualScanCode};
  if (event.asciiChar != 0) return KeyCodes{event.asciiChar};
  return std::nullopt;
}

}  // namespace tqm
