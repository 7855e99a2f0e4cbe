// A conversion handed to another process and its result handed back, as
// bytes: so that a level that fell short of memory can be converted again
// in a fresh process, whose room no earlier level has taken.
//
// Each message is a head, framed by its length, followed by the large byte
// blocks it announces, so that the reader puts each block in a buffer of its
// exact size and holds nothing twice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "level/version_conversion.h"

namespace tqm {

// What the fresh process does with a level's bytes.
enum class FreshWork : std::uint8_t {
  kConvert,   // convertLevel to a 1.23 level (held-check against the output given)
  kDescribe,  // convertLevel to the facts only (a listing)
  kCheck,     // checkLevelFile (the outcome only)
};

struct FreshRequest {
  FreshWork work = FreshWork::kConvert;
  ConversionOptions options;
  std::uint64_t levelSize = 0;
  // The bytes of the level's output as it is now, when the conversion may
  // find it held already: their count.
  std::optional<std::uint64_t> outputSize;
};

// The head's length goes first, in this many bytes.
inline constexpr std::size_t kFrameBytes = 4;
// No head is longer: a map of every tile and a fault naming every tile fit.
inline constexpr std::uint32_t kLongestHead = 1u << 20;

// The length of the head that `frame` (kFrameBytes) announces; nothing when
// it is longer than any head.
std::optional<std::uint32_t> headLength(std::span<const std::uint8_t> frame);

// The request's framed head; the level's bytes, then the output's, follow it.
std::vector<std::uint8_t> encodeRequestHead(const FreshRequest& request);
bool decodeRequestHead(std::span<const std::uint8_t> head, FreshRequest* request);

// The reply's framed head: everything in `conversion` but the 1.23 level,
// whose `level123.size()` bytes follow it.
std::vector<std::uint8_t> encodeReplyHead(const Conversion& conversion);
// Fills `conversion` but for its `level123`, whose length is `*levelSize`.
bool decodeReplyHead(std::span<const std::uint8_t> head, Conversion* conversion, std::uint64_t* levelSize);

// What the fresh process answers: the request's work done on `level`
// (`output`: the output's bytes, when given).
Conversion answerRequest(const FreshRequest& request, std::vector<std::uint8_t>&& level,
                         std::optional<std::span<const std::uint8_t>> output);

}  // namespace tqm
