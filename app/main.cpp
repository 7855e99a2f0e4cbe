// tqmconvert: converts level files from version 1.24 to version 1.23.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/wildcards.h"
#include "batch/fresh_conversion.h"
#include "batch/memory_reuse.h"
#include "console/console_keys.h"
#include "console/console_message.h"
#include "console/termination_signals.h"
#include "files/env.h"
#include "files/fresh_process.h"
#include "files/temporary_files.h"
#include "files/windows_paths.h"

#ifdef __MINGW32__
// Arguments reach the program as typed; the program expands wildcards in
// level names itself, in UTF-8.
int _dowildcard = 0;
#endif

namespace {

constexpr int kUsageError = 2;

// A standard stream the program was started without is opened on
// /dev/null, so that no file the program opens takes its number: messages
// must never land in a level. It is opened the wrong way round (standard
// output for reading), so that a write to a closed standard output still
// fails, as it would have.
void keepStandardStreamsTaken() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
#endif
}

// The run's status, made a failure when standard output did not take
// everything written to it.
int withStandardOutputChecked(int status) {
  const std::error_code error = tqm::standardOutputError();
  if (!error) return status;
  tqm::printError("tqmconvert: standard output: " + error.message() + "\n");
  return status == 0 ? 1 : status;
}

// Runs the program with the arguments after its name, in UTF-8.
int runConverting(const std::vector<std::string>& args) {
  tqm::CommandLineResult parsed = tqm::parseCommandLine(args);
  if (parsed.error) {
    tqm::printError("tqmconvert: " + *parsed.error + "\nTry 'tqmconvert --help' for more information.\n");
    return kUsageError;
  }
  switch (parsed.commandLine.action) {
    case tqm::CommandLine::Action::kHelp:
      tqm::printText(tqm::usageText());
      return 0;
    case tqm::CommandLine::Action::kVersion:
      tqm::printText(tqm::versionText());
      return 0;
    case tqm::CommandLine::Action::kConvert:
      break;
  }
#ifdef _WIN32
  // cmd.exe and PowerShell leave "*.tqm" to the program.
  parsed.commandLine.levels = tqm::expandWildcards(parsed.commandLine.levels, tqm::systemEnv());
#endif
#ifdef SIGXFSZ
  // A file size limit makes a write fail, which save handles, instead of
  // ending the program with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  tqm::setUpAllocator();
  tqm::onTermination(tqm::removeTemporaryFiles);
  tqm::deferTerminationWhileBusy(tqm::stopCreatingFiles);
  tqm::whenAtRest(tqm::endDeferredTermination);
  tqm::installTerminationHandlers();
  try {
    // The console is opened by the dialogue alone (a run with options
    // never looks for it).
    return tqm::runConverter(parsed.commandLine, nullptr, stdin);
  } catch (const std::bad_alloc&) {
    // Only before the first level: a batch under way fails levels instead.
    tqm::printError("tqmconvert: not enough memory to start converting\n");
    return 1;
  }
}

int runProgram(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == tqm::kFreshProcessArgument) {
    // Started by a run of this program to convert one level afresh.
    tqm::endWithStarter();
    tqm::setUpAllocator();
    return tqm::serveFreshConversion(tqm::systemEnv());
  }
#ifdef __linux__
  // A level short of memory is converted again in a fresh process of this
  // very file, even if it is replaced or removed meanwhile.
  tqm::setFreshProcessProgram("/proc/self/exe");
#endif
  keepStandardStreamsTaken();
  return withStandardOutputChecked(runConverting(args));
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over in UTF-16, whatever the ANSI code page
// can show (the program is linked with -municode).
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tqm::narrow(argv[i]));
  return runProgram(args);
}
#else
int main(int argc, char** argv) { return runProgram(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)); }
#endif
