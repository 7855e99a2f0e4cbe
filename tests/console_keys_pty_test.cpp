// The key waits on a real terminal: the converter runs with a pseudo-terminal
// as its controlling terminal and standard output, and its standard input
// piped, as when a user types the suffix and then presses keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/support/converter_messages.h"
#include "tools/level_builder.h"
#include "tools/program_run.h"

namespace tqm {
namespace {

using test::ByteVector;
using test::kConverted;
using test::kOverwrite;
using test::kPrompt;
using test::loading;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How the session's shell treats its job.
struct JobControl {
  bool foreground = true;          // the job starts in the terminal's foreground
  bool inputFromTerminal = false;  // standard input is the terminal, not the given input
  bool bgWhenStopped = false;      // a stopped job is continued in the background, as "bg" does
};

class PtySession {
 public:
  PtySession(const std::vector<std::string>& args, const std::string& input, const std::string& workingDirectory,
             bool foreground = true)
      : PtySession(args, input, workingDirectory, JobControl{foreground}) {}

  PtySession(const std::vector<std::string>& args, const std::string& input, const std::string& workingDirectory,
             const JobControl& control) {
    const bool foreground = control.foreground;
    termios settings{};
    winsize size{24, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // output exactly as written
    tcsetattr(slave_, TCSANOW, &settings);
    tcgetattr(slave_, &initial_);
    int inPipe[2], jobPipe[2];
    if (pipe(inPipe) != 0 || pipe(jobPipe) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // A minimal job-control shell: the session leader, with the converter
      // as its foreground job, as in a user's terminal.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(control.inputFromTerminal ? slave_ : inPipe[0], 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(inPipe[1]);
      close(jobPipe[0]);
      close(master_);
      if (chdir(workingDirectory.c_str()) != 0) _exit(126);
      const pid_t job = fork();
      if (job == 0) runJob(args, foreground);
      if (write(jobPipe[1], &job, sizeof job) != sizeof job) _exit(126);
      waitForJob(job, control.bgWhenStopped ? slave_ : -1);
    }
    close(jobPipe[1]);
    if (read(jobPipe[0], &job_, sizeof job_) != sizeof job_) throw std::runtime_error("job");
    close(jobPipe[0]);
    close(inPipe[0]);
    if (write(inPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      throw std::runtime_error("stdin");
    }
    close(inPipe[1]);
  }

  // The job: its own process group, in the terminal's foreground unless
  // started in the background.
  [[noreturn]] void runJob(const std::vector<std::string>& args, bool foreground) {
    setpgid(0, 0);
    if (foreground) {
      std::signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(slave_, getpgrp());
      std::signal(SIGTTOU, SIG_DFL);
    }
    std::vector<char*> argv;
    const std::string program = test::converterPath();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  // The shell ends as its job ended, by the same status or signal. With a
  // terminal to take, it continues a stopped job in the background, once.
  [[noreturn]] static void waitForJob(pid_t job, int terminalToTake) {
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
      if (terminalToTake >= 0) {
        std::signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(terminalToTake, getpgrp());
        kill(-job, SIGCONT);
        terminalToTake = -1;
      }
    }
    if (WIFSIGNALED(status)) {
      std::signal(WTERMSIG(status), SIG_DFL);
      kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
  }

  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      kill(job_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  // Collects output until it ends with `text` or the time runs out.
  bool waitForOutputEnding(const std::string& text, milliseconds timeout = milliseconds(10000)) {
    const auto deadline = Clock::now() + timeout;
    while (!output_.ends_with(text)) {
      if (Clock::now() >= deadline) return false;
      readFor(milliseconds(20));
    }
    return true;
  }

  // True when, for `duration`, the program printed nothing and kept running.
  bool staysWaiting(milliseconds duration) {
    const std::size_t before = output_.size();
    readFor(duration);
    return output_.size() == before && !hasExited();
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  bool hasExited() {
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  // Waits for the program to end; its status as waitpid gives it.
  int waitForExit(milliseconds timeout = milliseconds(10000)) {
    const auto deadline = Clock::now() + timeout;
    while (!hasExited() && Clock::now() < deadline) readFor(milliseconds(20));
    readFor(milliseconds(20));
    return exited_ ? status_ : -1;
  }

  // Waits until the program has stopped (a job-control stop).
  bool waitForStop(milliseconds timeout = milliseconds(5000)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (processState() == 'T') return true;
      readFor(milliseconds(20));
    }
    return false;
  }

  // The program's state letter in /proc (R, S, T, ...).
  char processState() const {
    std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
    std::string pid, name;
    char state = '?';
    stat >> pid >> name >> state;
    return state;
  }

  // Processor time the program has used so far, in clock ticks.
  long cpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
    std::string field;
    for (int i = 1; i <= 13 && stat >> field; ++i) {
    }
    long user = 0, system = 0;
    stat >> user >> system;
    return user + system;
  }

  bool terminalRestored() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag;
  }

  void signal(int number) { kill(job_, number); }
  const std::string& output() const { return output_; }

 private:
  void readFor(milliseconds duration) {
    pollfd request{master_, POLLIN, 0};
    if (poll(&request, 1, static_cast<int>(duration.count())) <= 0) return;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
  }

  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
  pid_t pid_ = -1;  // the shell, which ends as the program ends
  pid_t job_ = -1;  // the program
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
};

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

class ConsoleKeysPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFileBytes(dir.file("castle.tqm"), test::buildLevelFile(test::makeSampleLevel(400).parts));
  }
  test::TempDir dir;
};

TEST_F(ConsoleKeysPtyTest, EmptySuffixWaitsForAKeyWithoutEchoOrBusyWaiting) {
  PtySession session({"castle.tqm"}, "\n", dir.path());
  ASSERT_TRUE(session.waitForOutputEnding(kPrompt + "Files will be overwritten.\n"));
  const long ticksBefore = session.cpuTicks();
  EXPECT_TRUE(session.staysWaiting(milliseconds(600)));
  EXPECT_LE(session.cpuTicks() - ticksBefore, 5) << "the wait must sleep, not spin";
  session.type("\x1b[A");  // an arrow key: both of its codes are taken
  ASSERT_TRUE(session.waitForOutputEnding("Conversion successful!\n"));
  EXPECT_TRUE(session.staysWaiting(milliseconds(400))) << "the final wait holds until a key";
  session.type("q");
  EXPECT_TRUE(exitedWith(session.waitForExit(), 0));
  EXPECT_EQ(session.output(), kPrompt +
                                  "Files will be overwritten.\n\nLoading castle.tqm\nConverting...\n"
                                  "Conversion successful!\n");
  EXPECT_TRUE(session.terminalRestored());
}

TEST_F(ConsoleKeysPtyTest, BackgroundJobDoesNotWaitForKeys) {
  // Like "tqmconvert castle.tqm &" with the suffix piped in: the terminal
  // would stop the program at its final wait.
  PtySession session({"castle.tqm"}, "_bg\n", dir.path(), false);
  EXPECT_TRUE(exitedWith(session.waitForExit(), 0));
  EXPECT_EQ(session.output(), kPrompt + loading("castle.tqm") + kConverted);
  EXPECT_TRUE(std::filesystem::exists(dir.file("castle_bg.tqm")));
}

TEST_F(ConsoleKeysPtyTest, FunctionKeyLeavesItsSecondCodeForTheFinalWait) {
  PtySession session({"castle.tqm"}, "\n", dir.path());
  ASSERT_TRUE(session.waitForOutputEnding("Files will be overwritten.\n"));
  session.type("\x1bOP");  // F1: first code 0, second code pending
  EXPECT_TRUE(exitedWith(session.waitForExit(), 0));
  EXPECT_TRUE(session.output().ends_with("Conversion successful!\n"));
  EXPECT_TRUE(session.terminalRestored());
}

TEST_F(ConsoleKeysPtyTest, UnreadSuffixLineIsNeverTakenForAKey) {
  PtySession session({"castle.tqm"}, "_old\nleft over\n", dir.path());
  ASSERT_TRUE(session.waitForOutputEnding("Conversion successful!\n"));
  EXPECT_TRUE(session.staysWaiting(milliseconds(400)));
  session.type("\r");
  EXPECT_TRUE(exitedWith(session.waitForExit(), 0));
}

TEST_F(ConsoleKeysPtyTest, RefusedSuffixWaitsForAKeyThenEndsWithStatus1) {
  PtySession session({"castle.tqm"}, "a?b\n", dir.path());
  ASSERT_TRUE(session.waitForOutputEnding("\\/:*?\"<>\n"));
  EXPECT_TRUE(session.staysWaiting(milliseconds(300)));
  session.type(" ");
  EXPECT_TRUE(exitedWith(session.waitForExit(), 1));
  EXPECT_TRUE(session.terminalRestored());
}

// Every signal whose default action ends the program: the terminal gets its
// settings back, then the program ends as that signal ends it.
TEST_F(ConsoleKeysPtyTest, EndingSignalDuringAWaitRestoresTheTerminal) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN}) {
    PtySession session({}, "", dir.path());
    ASSERT_TRUE(session.waitForOutputEnding("I need levels as argument.\n"));
    EXPECT_TRUE(session.staysWaiting(milliseconds(200)));
    session.signal(number);
    const int status = session.waitForExit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << number;
    EXPECT_TRUE(session.terminalRestored()) << number;
  }
}

TEST_F(ConsoleKeysPtyTest, SuspendedWaitGivesTheTerminalBackAndTakesKeyModeAgain) {
  PtySession session({}, "", dir.path());
  ASSERT_TRUE(session.waitForOutputEnding("I need levels as argument.\n"));
  EXPECT_TRUE(session.staysWaiting(milliseconds(200)));
  session.signal(SIGTSTP);
  ASSERT_TRUE(session.waitForStop());
  EXPECT_TRUE(session.terminalRestored()) << "while stopped";
  session.signal(SIGCONT);
  EXPECT_TRUE(session.staysWaiting(milliseconds(300)));
  EXPECT_FALSE(session.terminalRestored()) << "key mode again after continuing";
  session.type("z");
  EXPECT_TRUE(exitedWith(session.waitForExit(), 0));
  EXPECT_EQ(session.output(), "I need levels as argument.\n");
  EXPECT_TRUE(session.terminalRestored());
}

// Ctrl+Z while the question waits for its answer, then fg: the question
// goes on, and the answer typed then is the answer (never the empty one,
// which would replace the levels).
TEST_F(ConsoleKeysPtyTest, SuspendedQuestionResumesAndTakesTheTypedAnswer) {
  const ByteVector source = test::readFileBytes(dir.file("castle.tqm"));
  PtySession session({"castle.tqm"}, "", dir.path(), JobControl{.inputFromTerminal = true});
  ASSERT_TRUE(session.waitForOutputEnding(kPrompt));
  session.type("\x1a");  // Ctrl+Z, which the terminal echoes
  ASSERT_TRUE(session.waitForStop());
  ASSERT_TRUE(session.waitForOutputEnding("^Z"));
  session.signal(SIGCONT);
  EXPECT_TRUE(session.staysWaiting(milliseconds(300)));
  session.type("_v123\n");
  ASSERT_TRUE(session.waitForOutputEnding("Conversion successful!\n"));
  session.type("q");
  EXPECT_TRUE(exitedWith(session.waitForExit(), 0));
  EXPECT_EQ(session.output().find(kOverwrite), std::string::npos) << session.output();
  EXPECT_EQ(test::readFileBytes(dir.file("castle.tqm")), source);
  EXPECT_TRUE(std::filesystem::exists(dir.file("castle_v123.tqm")));
  EXPECT_TRUE(session.terminalRestored());
}

// A second Enter typed before the warning was shown does not confirm it:
// only a key pressed after it does.
TEST_F(ConsoleKeysPtyTest, KeyTypedBeforeTheWarningDoesNotConfirmIt) {
  const ByteVector source = test::readFileBytes(dir.file("castle.tqm"));
  PtySession session({"castle.tqm"}, "", dir.path(), JobControl{.inputFromTerminal = true});
  ASSERT_TRUE(session.waitForOutputEnding(kPrompt));
  session.type("\n\n");
  ASSERT_TRUE(session.waitForOutputEnding(kOverwrite));
  EXPECT_TRUE(session.staysWaiting(milliseconds(500)));
  EXPECT_EQ(test::readFileBytes(dir.file("castle.tqm")), source);
  session.type("y");
  ASSERT_TRUE(session.waitForOutputEnding("Conversion successful!\n"));
  session.type("q");
  EXPECT_TRUE(exitedWith(session.waitForExit(), 0));
}

// Ctrl+Z at the final wait, then bg: the program does not touch the
// terminal from the background (which would stop it again), and a
// background job waits for no key.
TEST_F(ConsoleKeysPtyTest, WaitContinuedInTheBackgroundLeavesTheTerminalAlone) {
  PtySession session({}, "", dir.path(), JobControl{.bgWhenStopped = true});
  ASSERT_TRUE(session.waitForOutputEnding("I need levels as argument.\n"));
  EXPECT_TRUE(session.staysWaiting(milliseconds(200)));
  session.type("\x1a");
  const int status = session.waitForExit(milliseconds(3000));
  EXPECT_TRUE(exitedWith(status, 0)) << "state " << session.processState();
  EXPECT_TRUE(session.terminalRestored());
}

// As gzip does, -c writes no level to a terminal.
TEST_F(ConsoleKeysPtyTest, StdoutWritesNoLevelToATerminal) {
  PtySession session({"-c", "castle.tqm"}, "", dir.path());
  EXPECT_TRUE(exitedWith(session.waitForExit(), 1));
  EXPECT_EQ(session.output(),
            "tqmconvert: a level is not written to a terminal; send standard output to a file or a pipe\n");
}

TEST_F(ConsoleKeysPtyTest, CtrlCAndCtrlBackslashStillEndTheProgram) {
  for (const auto& [key, number] : {std::pair{"\x03", SIGINT}, {"\x1c", SIGQUIT}}) {
    PtySession session({}, "", dir.path());
    ASSERT_TRUE(session.waitForOutputEnding("I need levels as argument.\n"));
    EXPECT_TRUE(session.staysWaiting(milliseconds(200)));
    session.type(key);
    const int status = session.waitForExit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << number;
    EXPECT_TRUE(session.terminalRestored()) << number;
  }
}

// A quiet batch that runs longer than a second shows its progress on a
// terminal, in place, and erases it; on a pipe it never does.
TEST(ProgressLinePtyTest, DrawnInPlaceOnATerminalThenErasedAndNeverOnAPipe) {
  test::TempDir dir;
  const ByteVector level = test::buildLevelFile(test::makeSampleLevel(2'000'000, 10, 3).parts);
  std::vector<std::string> args = {"-j1", "-q", "-s", "_p"};
  for (int i = 1; i <= 5; ++i) {
    test::writeFileBytes(dir.file("big" + std::to_string(i) + ".tqm"), level);
    args.push_back("big" + std::to_string(i) + ".tqm");
  }
  // A quiet batch where everything went well says nothing at its end.
  const std::string summary;
  {
    PtySession session(args, "", dir.path());
    EXPECT_TRUE(exitedWith(session.waitForExit(milliseconds(60000)), 0));
    const std::string& output = session.output();
    const std::size_t drawn = output.find("\r[");
    ASSERT_NE(drawn, std::string::npos) << output;
    EXPECT_NE(output.find("/5] big", drawn), std::string::npos) << output;
    // Erased at the end: nothing stays.
    const std::size_t erased = output.rfind("\r\x1b[K");
    ASSERT_NE(erased, std::string::npos);
    EXPECT_GT(erased, output.rfind("\r["));
    EXPECT_EQ(output.substr(erased + 4), summary);
  }
  const test::ProgramResult piped = test::runProgram(test::converterPath(), args, [&] {
    test::ProgramOptions options;
    options.workingDirectory = dir.path();
    return options;
  }());
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, summary);
}

}  // namespace
}  // namespace tqm
