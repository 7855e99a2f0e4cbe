/*
 * Checks decodeTerminalKey on raw input bytes. A complete input decodes to a pair of console codes
 * and the number of bytes it used. A prefix passed with moreMayFollow set reports kIncomplete. A
 * sequence that names no key reports kIgnored along with how many bytes to skip. The cases are
 * table driven, and a helper turns each std::string into the byte span the decoder takes.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace tqm {
namespace {

// One decoding case: the expected first and second codes and the bytes consumed, which can be
// fewer than the input holds ("ab" consumes 1, leaving 'b' for the next call).
struct KeyCase {
  std::string bytes;
  int first;
  int second;
  std::size_t consumed;
};

// Lets gtest show a failing case readably: bytes 0x21 to 0x7E print as themselves, and every other
// byte, space included, prints as "\x" plus its decimal value and a space (ESC prints "\x27 ").
void PrintTo(const KeyCase& c, std::ostream* os) {
  for (const unsigned char byte : c.bytes)
    *os << (byte >= 0x21 && byte < 0x7F ? std::string(1, static_cast<char>(byte)) : "\\x" + std::to_string(byte) + " ");
}

// Views the string's chars as unsigned bytes through a span over its storage; the size comes from
// the string, so an embedded NUL byte counts.
DecodedInput decode(const std::string& bytes, bool moreMayFollow) {
  return decodeTerminalKey(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), moreMayFollow);
}

class KeyDecoderTest : public ::testing::TestWithParam<KeyCase> {};

// With moreMayFollow false, even a lone escape or a short prefix must decode as a finished key.
TEST_P(KeyDecoderTest, GivesTheConsoleCodes) {
  const KeyCase& c = GetParam();
  const DecodedInput input = decode(c.bytes, false);
  // ASSERT stops the test here so codes of a non-key result are never compared.
  ASSERT_EQ(input.status, DecodeStatus::kKey);
  EXPECT_EQ(input.codes.first, c.first);
  EXPECT_EQ(input.codes.second, c.second);
  EXPECT_EQ(input.consumed, c.consumed);
}

// Expected second code for inputs that decode to a single code.
constexpr int kNone = kNoSecondCode;

// The cases include "\xc3\xa9x", which keeps 0xc3 as the code yet consumes 2 bytes, and
// "\x1b\x1b", which consumes only the first escape. "\x1b" "1" is split so the hex escape cannot
// swallow the digit 1 as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTest,
    ::testing::Values(KeyCase{"a", 'a', kNone, 1}, KeyCase{"ab", 'a', kNone, 1}, KeyCase{"\r", 13, kNone, 1},
                      KeyCase{"\xff", 255, kNone, 1}, KeyCase{"\xc3\xa9x", 0xc3, kNone, 2},
                      KeyCase{"\x1b", 27, kNone, 1}, KeyCase{"\x1b\x1b", 27, kNone, 1}, KeyCase{"\x1b[A", 224, 72, 3},
                      KeyCase{"\x1b[B", 224, 80, 3}, KeyCase{"\x1b[C", 224, 77, 3}, KeyCase{"\x1b[D", 224, 75, 3},
                      KeyCase{"\x1bOA", 224, 72, 3}, KeyCase{"\x1b[H", 224, 71, 3}, KeyCase{"\x1b[F", 224, 79, 3},
                      KeyCase{"\x1b[1~", 224, 71, 4}, KeyCase{"\x1b[4~", 224, 79, 4}, KeyCase{"\x1b[2~", 224, 82, 4},
                      KeyCase{"\x1b[3~", 224, 83, 4}, KeyCase{"\x1b[5~", 224, 73, 4}, KeyCase{"\x1b[6~", 224, 81, 4},
                      KeyCase{"\x1b[1;5A", 224, 72, 6}, KeyCase{"\x1bOP", 0, 59, 3}, KeyCase{"\x1bOS", 0, 62, 3},
                      KeyCase{"\x1b[11~", 0, 59, 5}, KeyCase{"\x1b[15~", 0, 63, 5}, KeyCase{"\x1b[17~", 0, 64, 5},
                      KeyCase{"\x1b[21~", 0, 68, 5}, KeyCase{"\x1b[23~", 224, 133, 5}, KeyCase{"\x1b[24~", 224, 134, 5},
                      KeyCase{"\x1b[[A", 0, 59, 4}, KeyCase{"\x1b[[E", 0, 63, 4}, KeyCase{"\x1bx", 0, 45, 2},
                      KeyCase{"\x1bQ", 0, 16, 2},
                      KeyCase{"\x1b"
                              "1",
                              0, 120, 2}));

// Every prefix, including the lone 0xc3 byte, must wait for more input when more may follow; the
// failure message prints the prefix length.
TEST(KeyDecoderSequenceTest, WaitsForTheRestOfASequence) {
  for (const std::string bytes : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[[", "\xc3"}) {
    EXPECT_EQ(decode(bytes, true).status, DecodeStatus::kIncomplete) << bytes.size();
  }
}

// Without further input, unknown sequences are skipped whole: "\x1b[99~x" consumes 5 bytes and
// leaves the 'x', and "\x1b[" alone consumes 2, the same bytes that count as incomplete when more
// may follow.
TEST(KeyDecoderSequenceTest, SkipsWhatIsNotAKey) {
  struct Case {
    std::string bytes;
    std::size_t consumed;
  };
  // The NUL case is built with std::string(1, '\0') because a string literal would stop at the NUL
  // and give no bytes.
  for (const Case& c : {Case{"\x1b[99~x", 5}, Case{"\x1b[Zx", 3}, Case{"\x1bOMx", 3}, Case{std::string(1, '\0'), 1},
                        Case{"\x1b[", 2}, Case{"\x1b[[Z", 4}}) {
    const DecodedInput input = decode(c.bytes, false);
    EXPECT_EQ(input.status, DecodeStatus::kIgnored) << c.bytes.substr(1);
    EXPECT_EQ(input.consumed, c.consumed) << c.bytes.substr(1);
  }
}

}  // namespace
}  // namespace tqm
