#include "console/key_decoder.h"

#include <cstring>

#include "console/key_codes.h"

namespace tqm {
namespace {

constexpr std::uint8_t kEscape = 27;

// PC scan codes of the extended keys.
enum ScanCode : int {
  kF1 = 59,
  kF2 = 60,
  kF3 = 61,
  kF4 = 62,
  kF5 = 63,
  kF6 = 64,
  kF7 = 65,
  kF8 = 66,
  kF9 = 67,
  kF10 = 68,
  kHome = 71,
  kUp = 72,
  kPageUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPageDown = 81,
  kInsert = 82,
  kDelete = 83,
  kF11 = 133,
  kF12 = 134,
};

// The first code that goes with a scan code: 0 for F1 to F10, 224 otherwise.
KeyCodes extendedKey(int scanCode) {
  const bool isF1ToF10 = scanCode >= kF1 && scanCode <= kF10;
  return {isF1ToF10 ? kFunctionKeyFirstCode : kExtendedKeyFirstCode, scanCode};
}

// "ESC [ n ~" keys, by n.
int scanCodeOfTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
      return kF1;
    case 12:
      return kF2;
    case 13:
      return kF3;
    case 14:
      return kF4;
    case 15:
      return kF5;
    case 17:
      return kF6;
    case 18:
      return kF7;
    case 19:
      return kF8;
    case 20:
      return kF9;
    case 21:
      return kF10;
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return 0;
  }
}

// Keys whose sequence ends in a letter: "ESC [ A", "ESC O A", "ESC [ 1 ; 5 A", ...
int scanCodeOfFinal(std::uint8_t final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    default:
      return 0;
  }
}

// Alt with a letter or a digit: first code 0 and the key's scan code.
int scanCodeOfAlt(std::uint8_t key) {
  static constexpr char kLetterRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  constexpr int kFirstLetterScanCode = 16;  // Alt+Q
  constexpr int kFirstDigitScanCode = 120;  // Alt+1; Alt+0 follows Alt+9
  if (key >= 'A' && key <= 'Z') key = static_cast<std::uint8_t>(key - 'A' + 'a');
  if (key >= 'a' && key <= 'z') {
    const void* found = std::memchr(kLetterRows, key, sizeof kLetterRows - 1);
    return kFirstLetterScanCode + static_cast<int>(static_cast<const char*>(found) - kLetterRows);
  }
  if (key >= '1' && key <= '9') return kFirstDigitScanCode + (key - '1');
  if (key == '0') return kFirstDigitScanCode + 9;
  return 0;
}

DecodedInput key(KeyCodes codes, std::size_t consumed) { return {DecodeStatus::kKey, codes, consumed}; }

DecodedInput ignored(std::size_t consumed) { return {DecodeStatus::kIgnored, {}, consumed}; }

DecodedInput incomplete() { return {}; }

// The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
DecodedInput decodeLinuxConsoleFunctionKey(std::span<const std::uint8_t> bytes, bool moreMayFollow) {
  if (bytes.size() < 4) return moreMayFollow ? incomplete() : ignored(bytes.size());
  const std::uint8_t letter = bytes[3];
  if (letter >= 'A' && letter <= 'E') return key(extendedKey(kF1 + (letter - 'A')), 4);
  return ignored(4);
}

// "ESC [" followed by parameters, intermediates and a final byte.
DecodedInput decodeControlSequence(std::span<const std::uint8_t> bytes, bool moreMayFollow) {
  if (bytes.size() >= 3 && bytes[2] == '[') return decodeLinuxConsoleFunctionKey(bytes, moreMayFollow);
  int firstNumber = 0;
  bool inFirstNumber = true;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte >= '0' && byte <= '9') {
      if (inFirstNumber && firstNumber < 1000) firstNumber = firstNumber * 10 + (byte - '0');
      continue;
    }
    if (byte >= 0x20 && byte <= 0x3F) {
      inFirstNumber = false;
      continue;
    }
    if (byte < 0x40 || byte > 0x7E) return ignored(i);  // not a sequence after all
    const int scanCode = byte == '~' ? scanCodeOfTilde(firstNumber) : scanCodeOfFinal(byte);
    return scanCode != 0 ? key(extendedKey(scanCode), i + 1) : ignored(i + 1);
  }
  return moreMayFollow ? incomplete() : ignored(bytes.size());
}

// "ESC O" followed by one final byte.
DecodedInput decodeSs3Sequence(std::span<const std::uint8_t> bytes, bool moreMayFollow) {
  if (bytes.size() < 3) {
    // Nothing after "ESC O": that was Alt+Shift+O.
    return moreMayFollow ? incomplete() : key({kFunctionKeyFirstCode, scanCodeOfAlt('O')}, 2);
  }
  const int scanCode = scanCodeOfFinal(bytes[2]);
  return scanCode != 0 ? key(extendedKey(scanCode), 3) : ignored(3);
}

DecodedInput decodeEscape(std::span<const std::uint8_t> bytes, bool moreMayFollow) {
  if (bytes.size() == 1) return moreMayFollow ? incomplete() : key({kEscape}, 1);
  const std::uint8_t next = bytes[1];
  if (next == '[') return decodeControlSequence(bytes, moreMayFollow);
  if (next == 'O') return decodeSs3Sequence(bytes, moreMayFollow);
  const int altScanCode = scanCodeOfAlt(next);
  if (altScanCode != 0) return key({kFunctionKeyFirstCode, altScanCode}, 2);
  return key({kEscape}, 1);
}

// The length of the UTF-8 sequence that `lead` begins; a character typed
// with several bytes is one key press.
std::size_t utf8Length(std::uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

DecodedInput decodeTerminalKey(std::span<const std::uint8_t> bytes, bool moreMayFollow) {
  const std::uint8_t lead = bytes[0];
  if (lead == kEscape) return decodeEscape(bytes, moreMayFollow);
  if (lead == 0) return ignored(1);
  std::size_t length = utf8Length(lead);
  if (length > 1) {
    std::size_t continuation = 1;
    while (continuation < length && continuation < bytes.size() && (bytes[continuation] & 0xC0) == 0x80) {
      ++continuation;
    }
    if (continuation < length && continuation == bytes.size() && moreMayFollow) return incomplete();
    length = continuation;
  }
  return key({lead}, length);
}

}  // namespace tqm
