/*
 * Checks that readSuffixLine takes the suffix from the first line of a stream and leaves every
 * byte after what it consumed unread, and that suffixFromLine gives the same suffix for the same
 * text. Each case writes its input to a temporary file, rewinds it, reads the suffix, then drains
 * the rest to compare with leftUnread. The cases pin the rules: a newline, tab or NUL ends the
 * suffix, a CR before the newline is dropped, empty input gives no answer at all, and at most
 * sixteen bytes are taken.
 */
#include "console/suffix_dialogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace tqm {
namespace {

struct LineCase {
  std::string input;
  std::optional<std::string> suffix;  // nothing: no answer at all
  // What a later read of the stream gets after the suffix is read; "ab\tcd\n" leaves "\tcd\n",
  // while "_a\0b\n" leaves only "\n".
  std::string leftUnread;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class SuffixLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(SuffixLineTest, ReadsAtMostSixteenBytesOfTheFirstLine) {
  const LineCase& c = GetParam();
  // The fclose deleter closes the temporary file even when an ASSERT returns early.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::tmpfile(), &std::fclose);
  ASSERT_NE(input, nullptr);
  std::fwrite(c.input.data(), 1, c.input.size(), input.get());
  // fwrite leaves the position at the end, so without the rewind the read would see end of file
  // and give no answer.
  std::rewind(input.get());
  EXPECT_EQ(readSuffixLine(input.get()), c.suffix);
  std::string rest;
  for (int byte; (byte = std::getc(input.get())) != EOF;) rest.push_back(static_cast<char>(byte));
  EXPECT_EQ(rest, c.leftUnread);
  // A line read from the Windows console follows the same rules.
  EXPECT_EQ(suffixFromLine(c.input), c.suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SuffixLineTest,
    ::testing::Values(LineCase{"_v123\n", "_v123", "\n"}, LineCase{"_v123\r\n", "_v123", "\n"},
                      LineCase{"a\rb\n", "a\rb", "\n"}, LineCase{"  lead\n", "  lead", "\n"},
                      LineCase{"ab\tcd\n", "ab", "\tcd\n"}, LineCase{"\tab\n", "", "\tab\n"},
                      LineCase{"\n_next\n", "", "\n_next\n"}, LineCase{"", std::nullopt, ""},
                      LineCase{std::string("_a\0b\n", 5), "_a", "\n"}, LineCase{std::string("\0ab\n", 4), "", "\n"},
                      LineCase{"no newline", "no newline", ""},
                      LineCase{"0123456789abcdef\n", "0123456789abcdef", "\n"},
                      LineCase{"0123456789abcdefghij\n", "0123456789abcdef", "ghij\n"}, LineCase{"a?b\n", "a?b", "\n"},
                      // A character cut by the limit is dropped whole; one
                      // that ends exactly at the limit stays.
                      LineCase{"_\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n",
                               "_\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xA9\n"},
                      LineCase{"0123456789abc\xE6\x97\xA5z\n", "0123456789abc\xE6\x97\xA5", "z\n"},
                      LineCase{"0123456789abcd\xE6\x97\xA5\n", "0123456789abcd", "\xA5\n"},
                      LineCase{"0123456789abcde\xF0\x9F\x98\x80\n", "0123456789abcde", "\x9F\x98\x80\n"},
                      // Not UTF-8 (Latin-1): kept as typed.
                      LineCase{"0123456789abcde\xE9\xE9\n", "0123456789abcde\xE9", "\xE9\n"}));

}  // namespace
}  // namespace tqm
