// Turning the bytes a terminal sends for a key press into the codes a PC
// console reports: the character byte, or for an extended key a first code
// (224 for the cursor block, Insert, Delete, Home, End, Page Up, Page Down,
// F11 and F12; 0 for F1 to F10 and Alt combinations) and a second code (the
// key's PC scan code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tqm {

inline constexpr int kNoSecondCode = -1;

struct KeyCodes {
  int first = 0;
  int second = kNoSecondCode;
};

enum class DecodeStatus {
  kKey,         // `codes` holds a key; `consumed` bytes make it up
  kIgnored,     // `consumed` bytes make up something that is not a key
  kIncomplete,  // the bytes may be the start of a longer sequence
};

struct DecodedInput {
  DecodeStatus status = DecodeStatus::kIncomplete;
  KeyCodes codes;
  std::size_t consumed = 0;
};

// Decodes the first key in `bytes` (which must not be empty). When
// `moreMayFollow` is false, a sequence cut short is final: a lone Escape is
// the Escape key.
DecodedInput decodeTerminalKey(std::span<const std::uint8_t> bytes, bool moreMayFollow);

}  // namespace tqm
