#include "console/progress_line.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdlib>

#include "console/console_message.h"

namespace tqm {
namespace {

constexpr auto kFirstDraw = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr std::size_t kDefaultWidth = 80;

// The width of the terminal on standard error; 0 when it is none.
std::size_t terminalWidth() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  if (isatty(STDERR_FILENO) == 0) return 0;
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultWidth;
  return size.ws_col;
#endif
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many columns a terminal gives the character whose UTF-8 bytes start
// at `text[at]`: two for the wide scripts (CJK, Hangul, full-width forms,
// emoji), one for the rest.
std::size_t columnsOf(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra && at + static_cast<std::size_t>(i) < text.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3F);
  }
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x1F300;
  return wide ? 2 : 1;
}

}  // namespace

std::string progressText(std::size_t done, std::size_t total, const std::string& path, std::size_t width,
                         bool unicode) {
  std::string line = "[";
  line.append(std::to_string(done)).append("/").append(std::to_string(total)).append("] ");
  const std::string_view ellipsis = unicode ? "…" : "...";
  const std::size_t ellipsisColumns = unicode ? 1 : 3;
  // One column spare, so that the line never wraps; a terminal too narrow
  // for the count and a character of the path shows what fits of the count.
  if (width < line.size() + ellipsisColumns + 2) return line.substr(0, width > 0 ? width - 1 : 0);
  const std::size_t room = width - line.size() - 1;
  std::size_t columns = 0;
  for (std::size_t at = 0; at < path.size(); ++at) columns += isContinuationByte(path[at]) ? 0 : columnsOf(path, at);
  if (columns <= room) return line.append(path);
  // The end of the path, after an ellipsis, as much of it as fits.
  std::size_t start = path.size();
  std::size_t kept = 0;
  while (start > 0) {
    std::size_t previous = start - 1;
    while (previous > 0 && isContinuationByte(path[previous])) --previous;
    if (kept + columnsOf(path, previous) > room - ellipsisColumns) break;
    kept += columnsOf(path, previous);
    start = previous;
  }
  return line.append(ellipsis).append(path, start);
}

bool terminalShowsUnicode() {
#ifdef _WIN32
  return true;
#else
  // The locale's character set, as the environment names it (LC_ALL, then
  // LC_CTYPE, then LANG): only UTF-8 has the ellipsis.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name(value);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  return false;
#endif
}

ProgressLine::ProgressLine(std::size_t total, bool wanted) : total_(total), unicode_(terminalShowsUnicode()) {
  if (!wanted || terminalWidth() == 0) return;
  try {
    drawer_ = std::thread([this] { draw(); });
  } catch (const std::exception&) {
    // No thread, no progress line: the batch goes on.
  }
}

ProgressLine::~ProgressLine() {
  if (!drawer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  drawer_.join();
  clearStatusLine();
}

void ProgressLine::update(std::size_t done, const std::string& path) {
  // Nothing draws it.
  if (!drawer_.joinable()) return;
  const std::lock_guard lock(mutex_);
  done_ = done;
  path_ = path;
}

void ProgressLine::draw() {
  std::unique_lock lock(mutex_);
  if (stop_.wait_for(lock, kFirstDraw, [&] { return stopping_; })) return;
  do {
    const std::string text = progressText(done_, total_, path_, terminalWidth(), unicode_);
    lock.unlock();
    showStatusLine(text);
    lock.lock();
  } while (!stop_.wait_for(lock, kRedraw, [&] { return stopping_; }));
}

}  // namespace tqm
