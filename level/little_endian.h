// Fixed-width little-endian encoding and decoding of the integers that level
// files and their streams store.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tqm {

// On little-endian machines these are plain loads and stores, which keeps
// loops over many values vectorisable.
inline constexpr bool kNativeLittleEndian = std::endian::native == std::endian::little;

inline void encodeFixed16(std::uint8_t* out, std::uint16_t value) {
  if constexpr (kNativeLittleEndian) {
    std::memcpy(out, &value, sizeof value);
    return;
  }
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void encodeFixed32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
  out[2] = static_cast<std::uint8_t>(value >> 16);
  out[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint16_t decodeFixed16(const std::uint8_t* in) {
  if constexpr (kNativeLittleEndian) {
    std::uint16_t value;
    std::memcpy(&value, in, sizeof value);
    return value;
  }
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline std::uint32_t decodeFixed32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

}  // namespace tqm
