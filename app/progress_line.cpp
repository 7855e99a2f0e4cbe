/*
 * Keeps a "[done/total] path" line on standard error, drawn by a thread of its own one second
 * after the start and then every 250 ms. update hands the latest count and path to that thread
 * under mutex_. The destructor sets stopping_, wakes the thread, joins it and clears the line.
 */
#include "app/progress_line.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "app/console_message.h"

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
  // A terminal whose width cannot be read is drawn as 80 columns wide.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultWidth;
  return size.ws_col;
#endif
}

// UTF-8 continuation bytes (10xxxxxx) belong to the character before them and are not counted.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string progressText(std::size_t done, std::size_t total, const std::string& path, std::size_t width) {
  std::string counts = "[";
  counts.append(std::to_string(done)).append("/").append(std::to_string(total)).append("] ");
  // One column spare, so that the line never wraps; characters, not bytes.
  const std::size_t room = width > counts.size() + 2 ? width - counts.size() - 2 : 1;
  std::size_t characters = 0;
  for (const char c : path) characters += isContinuationByte(c) ? 0 : 1;
  if (characters <= room) return counts.append(path);
  std::size_t start = 0;
  // Drops characters - room + 1 leading characters, one more to make space for "…". With 75
  // characters and room 71, 5 go and 70 stay after the ellipsis.
  for (std::size_t drop = characters - room + 1; drop > 0; --drop) {
    do ++start;
    while (start < path.size() && isContinuationByte(path[start]));
  }
  return counts.append("…").append(path, start);
}

ProgressLine::ProgressLine(std::size_t total, bool wanted) : total_(total) {
  // With no thread, the destructor returns at once and never clears a line.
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
  const std::lock_guard lock(mutex_);
  done_ = done;
  path_ = path;
}

void ProgressLine::draw() {
  std::unique_lock lock(mutex_);
  // A batch that ends within the first second draws nothing.
  if (stop_.wait_for(lock, kFirstDraw, [&] { return stopping_; })) return;
  do {
    const std::string text = progressText(done_, total_, path_, terminalWidth());
    // The lock is let go while printing, so update never waits for the console. The width is read
    // again at each draw, so a resize takes effect.
    lock.unlock();
    showStatusLine(text);
    lock.lock();
  } while (!stop_.wait_for(lock, kRedraw, [&] { return stopping_; }));
}

}  // namespace tqm
