#include "console/suffix_dialogue.h"

#include <algorithm>
#include <cerrno>

#include "console/console_line.h"
#include "console/console_message.h"
#include "console/key_codes.h"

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

namespace {

constexpr int kReadError = -2;

// Standard input, a byte at a time.
class FileBytes {
 public:
  explicit FileBytes(std::FILE* input) : input_(input) {}
  // The next byte, EOF at the end, kReadError when it cannot be read.
  int get() {
    for (;;) {
      errno = 0;
      const int byte = std::getc(input_);
      if (byte != EOF) return byte;
      if (!std::ferror(input_)) return EOF;
      // A signal (Ctrl+Z, then fg) interrupted the read: read on.
      if (errno != EINTR) return kReadError;
      std::clearerr(input_);
    }
  }
  void unget(int byte) {
    if (byte >= 0) std::ungetc(byte, input_);
  }

 private:
  std::FILE* input_;
};

// A line already read (from the Windows console), a byte at a time.
class TextBytes {
 public:
  explicit TextBytes(std::string_view text) : text_(text) {}
  int get() { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : EOF; }
  void unget(int byte) {
    if (byte >= 0) --at_;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The answer's rules, over bytes from either.
template <typename Bytes>
std::optional<std::string> readAnswer(Bytes& input) {
  std::string suffix;
  while (suffix.size() < kMaxSuffixLength) {
    const int byte = input.get();
    // A read error (standard input closed, a folder, open for writing
    // only) is no answer, whatever came before it.
    if (byte == kReadError) return std::nullopt;
    if (byte == EOF) {
      if (suffix.empty()) return std::nullopt;
      break;
    }
    if (byte == '\n' || byte == '\t') {
      input.unget(byte);
      break;
    }
    if (byte == '\r') {
      const int next = input.get();
      input.unget(next);
      if (next == '\n') break;
    }
    suffix.push_back(static_cast<char>(byte));
  }
  if (suffix.size() == kMaxSuffixLength) {
    // A line cut at the limit keeps whole characters only: a UTF-8
    // character whose next byte lies past the cut is dropped.
    const int next = input.get();
    input.unget(next);
    if (next >= 0 && (next & 0xC0) == 0x80) suffix.resize(withoutCutCharacter(suffix).size());
  }
  suffix.resize(std::min(suffix.size(), suffix.find('\0')));
  return suffix;
}

}  // namespace

std::optional<std::string> readSuffixLine(std::FILE* input) {
  FileBytes bytes(input);
  return readAnswer(bytes);
}

std::optional<std::string> suffixFromLine(std::string_view line) {
  TextBytes bytes(line);
  return readAnswer(bytes);
}

std::optional<std::string> promptSuffix(ConsoleKeys& keys, std::FILE* input) {
  printMessage(
      "Enter the the text you want appended to the filename of the\n"
      "conversions and press enter. (max 16 characters)\n"
      "If nothing is entered, the source files will be overwritten.\n");
  // From a Windows console the line comes as typed (UTF-16), whatever its
  // code page; elsewhere as bytes.
  const std::optional<std::string> line = readConsoleLine(input);
  const std::optional<std::string> answer = line ? suffixFromLine(*line) : readSuffixLine(input);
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
    printText(kSuffixRefusal);
    keys.readKey();
    return std::nullopt;
  }
  return suffix;
}

}  // namespace tqm
