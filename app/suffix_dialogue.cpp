#include "app/suffix_dialogue.h"

#include <algorithm>
#include <cerrno>

#include "app/console_message.h"
#include "app/key_codes.h"

namespace tqm {
namespace {

constexpr int kKeyPollMilliseconds = 250;

// Waits until a key is pressed and takes it, both codes of an extended key
// included; an F-key's second code stays pending.
void waitForConfirmingKey(ConsoleKeys& keys) {
  if (!keys.hasConsole()) return;
  ConsoleKeys::KeyMode keyMode(keys);
  // In the background (Ctrl+Z, then bg) the wait goes on until the program
  // is in the foreground again: only a console that is gone ends it.
  while (!keys.keyAvailable(kKeyPollMilliseconds)) {
    if (!keys.hasConsole() && !keys.inBackground()) return;
  }
  if (keys.readKey() == kExtendedKeyFirstCode) keys.readKey();
}

}  // namespace

std::optional<std::string> readSuffixLine(std::FILE* input) {
  std::string suffix;
  while (suffix.size() < kMaxSuffixLength) {
    errno = 0;
    const int byte = std::getc(input);
    if (byte == EOF && std::ferror(input) && errno == EINTR) {
      // A signal (Ctrl+Z, then fg) interrupted the read: read on.
      std::clearerr(input);
      continue;
    }
    if (byte == EOF) {
      // A read error (standard input closed, a folder, open for writing
      // only) is no answer, whatever came before it.
      if (std::ferror(input) || suffix.empty()) return std::nullopt;
      break;
    }
    if (byte == '\n' || byte == '\t') {
      std::ungetc(byte, input);
      break;
    }
    if (byte == '\r') {
      const int next = std::getc(input);
      if (next != EOF) std::ungetc(next, input);
      if (next == '\n') break;
    }
    suffix.push_back(static_cast<char>(byte));
  }
  if (suffix.size() == kMaxSuffixLength) {
    // A line cut at the limit keeps whole characters only: a UTF-8
    // character whose next byte lies past the cut is dropped.
    const int next = std::getc(input);
    if (next != EOF) std::ungetc(next, input);
    if ((next & 0xC0) == 0x80) suffix.resize(withoutCutCharacter(suffix).size());
  }
  suffix.resize(std::min(suffix.size(), suffix.find('\0')));
  return suffix;
}

std::optional<std::string> promptSuffix(ConsoleKeys& keys, std::FILE* input) {
  printMessage(
      "Enter the the text you want appended to the filename of the\n"
      "conversions and press enter. (max 16 characters)\n"
      "If nothing is entered, the source files will be overwritten.\n");
  const std::optional<std::string> answer = readSuffixLine(input);
  if (!answer && !keys.hasConsole()) {
    // Nobody could confirm that the levels are to be replaced.
    printMessage("No answer was read; no level was converted.\n");
    return std::nullopt;
  }
  std::string suffix = answer.value_or("");
  if (suffix.empty()) {
    // Only a key pressed once the warning is shown confirms it: not a
    // second Enter typed out of habit before.
    keys.discardTypedAhead();
    printMessage("Files will be overwritten.\n");
    waitForConfirmingKey(keys);
    return suffix;
  }
  if (!isAllowedSuffix(suffix)) {
    printMessage("Filename is not allowed to include any of the characters:\n\\/:*?\"<>\n");
    keys.readKey();
    return std::nullopt;
  }
  return suffix;
}

}  // namespace tqm
