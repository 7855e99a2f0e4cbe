/*
 * Checks that decodeConsoleKeyEvent turns a ConsoleKeyEvent into the optional pair of key codes
 * the test names as those of ReadKey. Each case pairs a named event with the expected pair, or
 * with nullopt when the event must yield nothing. The cases are instantiated as a parameterized
 * suite, and each case is named after its description.
 */
#include "console/console_event_decoder.h"

#include <gtest/gtest.h>

namespace tqm {
namespace {

struct EventCase {
  std::string name;
  ConsoleKeyEvent event;
  // nullopt when the event must produce no codes, as for a key release or a modifier pressed
  // alone.
  std::optional<KeyCodes> codes;
};

// Lets gtest print a case by its name.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class ConsoleEventDecoderTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(ConsoleEventDecoderTest, GivesTheCodesOfReadKey) {
  const EventCase& c = GetParam();
  const std::optional<KeyCodes> codes = decodeConsoleKeyEvent(c.event);
  // Compares presence first, so the pairs are dereferenced only when both exist.
  ASSERT_EQ(codes.has_value(), c.codes.has_value());
  if (codes) {
    EXPECT_EQ(codes->first, c.codes->first);
    EXPECT_EQ(codes->second, c.codes->second);
  }
}

// Virtual-key codes that the cases place in the event's second field; modifier flags go in its
// last field.
constexpr std::uint16_t kVkUp = 0x26, kVkHome = 0x24, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkNext = 0x22;
constexpr std::uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkReturn = 0x0D;

// A printable character, including an AltGr one and Ctrl+C's 3, gives that character. A key
// carrying kEnhancedKey gives 224 and then its scan code, while the same key without the flag and
// with no character gives 0 and then the scan code. F11 and F12 give 224 with codes other than
// their scan codes.
INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleEventDecoderTest,
    ::testing::Values(EventCase{"letter", {true, 'A', 30, 'a', 0}, KeyCodes{'a'}},
                      EventCase{"enter", {true, kVkReturn, 28, 13, 0}, KeyCodes{13}},
                      EventCase{"escape", {true, 0x1B, 1, 27, 0}, KeyCodes{27}},
                      EventCase{"high byte", {true, 0xDE, 40, 0xE9, 0}, KeyCodes{0xE9}},
                      EventCase{"enter released", {false, kVkReturn, 28, 13, 0}, std::nullopt},
                      EventCase{"shift alone", {true, kVkShift, 42, 0, 0}, std::nullopt},
                      EventCase{"ctrl alone", {true, kVkControl, 29, 0, kLeftCtrlPressed}, std::nullopt},
                      EventCase{"alt alone", {true, kVkMenu, 56, 0, kLeftAltPressed}, std::nullopt},
                      EventCase{"up", {true, kVkUp, 72, 0, kEnhancedKey}, KeyCodes{224, 72}},
                      EventCase{"home", {true, kVkHome, 71, 0, kEnhancedKey}, KeyCodes{224, 71}},
                      EventCase{"insert", {true, kVkInsert, 82, 0, kEnhancedKey}, KeyCodes{224, 82}},
                      EventCase{"delete", {true, kVkDelete, 83, 0, kEnhancedKey}, KeyCodes{224, 83}},
                      EventCase{"page down", {true, kVkNext, 81, 0, kEnhancedKey}, KeyCodes{224, 81}},
                      EventCase{"keypad up, num lock off", {true, kVkUp, 72, 0, 0}, KeyCodes{0, 72}},
                      EventCase{"keypad 8, num lock on", {true, 0x68, 72, '8', 0}, KeyCodes{'8'}},
                      EventCase{"f1", {true, 0x70, 59, 0, 0}, KeyCodes{0, 59}},
                      EventCase{"f10", {true, 0x79, 68, 0, 0}, KeyCodes{0, 68}},
                      EventCase{"f11", {true, 0x7A, 87, 0, 0}, KeyCodes{224, 133}},
                      EventCase{"f12", {true, 0x7B, 88, 0, 0}, KeyCodes{224, 134}},
                      EventCase{"alt x", {true, 'X', 45, 'x', kLeftAltPressed}, KeyCodes{0, 45}},
                      EventCase{"altgr q", {true, 'Q', 16, '@', kRightAltPressed | kLeftCtrlPressed}, KeyCodes{'@'}},
                      EventCase{"ctrl c", {true, 'C', 46, 3, kLeftCtrlPressed}, KeyCodes{3}}),
    [](const auto& info) {
      std::string name = info.param.name;
      // gtest names allow only letters, digits and underscores, so "keypad up, num lock off"
      // becomes "keypad_up__num_lock_off".
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace tqm
