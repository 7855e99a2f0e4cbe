/*
 * Runs one conversion in a child process over a byte stream, or in this process when the child
 * gives no whole answer. The parent sends the encoded request head, the level and, when given, the
 * output, then ends its input. It reads back a fixed frame, then a head of the length the frame
 * gives, then a level of the size the head gives. serveFreshConversion is the child's side and
 * reads and writes the same sequence on standard input and output. Any failed step falls back to
 * answerRequest with the level this process still holds.
 */
#include "batch/fresh_conversion.h"

#include <limits>
#include <new>

#include "files/fresh_process.h"

namespace tqm {

namespace {

// The answer from a fresh process; nothing when none started or its answer
// is not whole.
std::optional<Conversion> answerFromFreshProcess(const FreshRequest& request, std::vector<std::uint8_t>* level,
                                                 std::optional<std::span<const std::uint8_t>> output) {
  const std::unique_ptr<FreshProcess> process = FreshProcess::start();
  if (!process) return std::nullopt;
  if (!process->send(encodeRequestHead(request)).ok() || !process->send(*level).ok() ||
      (output && !process->send(*output).ok())) {
    return std::nullopt;
  }
  // Ends the child's input before any reply is read, since the child answers only after reading
  // the whole request.
  process->sendingDone();
  std::uint8_t frame[kFrameBytes];
  if (!process->receive(frame, kFrameBytes).ok()) return std::nullopt;
  const std::optional<std::uint32_t> length = headLength(frame);
  if (!length) return std::nullopt;
  std::vector<std::uint8_t> head(*length);
  if (!process->receive(head.data(), head.size()).ok()) return std::nullopt;
  Conversion answer;
  std::uint64_t levelSize = 0;
  // A 1.23 level's size is stored in 32 bits.
  if (!decodeReplyHead(head, &answer, &levelSize) || levelSize > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  // Resized only after the 32-bit check, so a bad head cannot ask for more; a resize that still
  // does not fit throws bad_alloc to the caller.
  answer.level123.resize(levelSize);
  // endedWell is checked after the whole level is read, so a child that failed late gives no
  // answer.
  if (!process->receive(answer.level123.data(), answer.level123.size()).ok() || !process->endedWell()) {
    return std::nullopt;
  }
  return answer;
}

// Reads exactly `size` bytes of `in` into `out`.
bool readExactly(ReadableFile& in, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    std::size_t got = 0;
    // A successful read of zero bytes means the input ended early, and it fails here instead of
    // looping forever.
    if (!in.read(out, size, &got).ok() || got == 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

}  // namespace

Conversion convertInFreshProcess(const FreshRequest& request, std::vector<std::uint8_t>&& level,
                                 std::optional<std::span<const std::uint8_t>> output) {
  try {
    // The level is passed by pointer and only sent, never moved, so it is still whole for the
    // fallback below.
    if (std::optional<Conversion> answer = answerFromFreshProcess(request, &level, output)) return std::move(*answer);
  } catch (const std::bad_alloc&) {
    // The answer did not fit here: the level is converted here instead.
  }
  return answerRequest(request, std::move(level), output);
}

int serveFreshConversion(Env& env) {
  // Status 2 means a request that is cut short, cannot be decoded or cannot be answered; the
  // parent then converts the level itself.
  constexpr int kUnanswered = 2;
  try {
    std::unique_ptr<ReadableFile> in;
    if (!env.openStandardInput(&in).ok()) return kUnanswered;
    std::uint8_t frame[kFrameBytes];
    if (!readExactly(*in, frame, kFrameBytes)) return kUnanswered;
    const std::optional<std::uint32_t> length = headLength(frame);
    if (!length) return kUnanswered;
    std::vector<std::uint8_t> head(*length);
    FreshRequest request;
    if (!readExactly(*in, head.data(), head.size()) || !decodeRequestHead(head, &request)) return kUnanswered;
    std::vector<std::uint8_t> level(request.levelSize);
    if (!readExactly(*in, level.data(), level.size())) return kUnanswered;
    std::optional<std::vector<std::uint8_t>> output;
    if (request.outputSize) {
      output.emplace(*request.outputSize);
      if (!readExactly(*in, output->data(), output->size())) return kUnanswered;
    }
    in.reset();
    const Conversion answer = answerRequest(
        request, std::move(level), output ? std::optional<std::span<const std::uint8_t>>(*output) : std::nullopt);
    if (!env.writeStandardOutput(encodeReplyHead(answer)).ok() || !env.writeStandardOutput(answer.level123).ok()) {
      return kUnanswered;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return kUnanswered;
  }
}

}  // namespace tqm
