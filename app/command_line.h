// The program's options, parsed the GNU way on every platform: options and
// levels in any order, "--" ends the options, a level whose name begins with
// "-" is given as "./-name".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "level/status.h"

namespace tqm {

// What the run does and where its levels and outputs are, the same as
// scanned and as checked.
struct RunOptions {
  // -c: one level from standard input (or the one named) to standard
  // output.
  bool toStandardOutput = false;
  // -t: check the levels, write nothing.
  bool test = false;
  // -l: list the levels and what converting them would give.
  bool list = false;
  // -o DIR: every output in DIR, mirroring the folders walked with -r.
  std::optional<std::string> outputFolder;
  // --files-from=FILE: more levels, named in FILE ("-": standard input),
  // after those on the command line; -0: the names end in NUL bytes.
  std::optional<std::string> filesFrom;
  bool nulSeparated = false;
  // --json: one JSON object a level and a summary object on standard
  // output, instead of the lines.
  bool json = false;
  // --map FROM=TO[,...] (each as given, in order) and --map-file FILE:
  // tiles drawn as others.
  std::vector<std::string> maps;
  std::optional<std::string> mapFile;
};

struct CommandLine {
  enum class Action { kConvert, kHelp, kVersion };
  Action action = Action::kConvert;
  // -s TEXT: the answer to the suffix question; -i gives the empty answer.
  std::optional<std::string> suffix;
  bool dryRun = false;     // -n
  bool recursive = false;  // -r: folders are walked for their levels
  bool quiet = false;      // -q: only the levels that failed on standard output
  bool verbose = false;    // -v: a line on standard error for each written level
  // -j N: levels converted at once; nothing for as many as the processors.
  std::optional<unsigned> jobs;
  RunOptions run;
  std::vector<std::string> levels;
  // The entries of every --map, read (those of --map-file follow when the
  // file is read).
  std::vector<TileSubstitution> tileMap;

  // With -s, -i, -n, -t, -l, -c or -o the program asks nothing and waits
  // for no key.
  bool interactive() const {
    return !suffix && !dryRun && !run.toStandardOutput && !run.outputFolder && !run.test && !run.list;
  }
};

struct CommandLineResult {
  CommandLine commandLine;
  // A usage error: the line for standard error, without the program's name
  // and the hint to --help.
  std::optional<std::string> error;
};

// Parses the arguments after the program's name.
CommandLineResult parseCommandLine(const std::vector<std::string>& args);

// What --help prints.
std::string usageText();
// What --version prints.
std::string versionText();

// The options and levels as given, before their values are checked.
struct RawOptions {
  bool help = false;
  bool version = false;
  bool inPlace = false;
  bool dryRun = false;
  bool recursive = false;
  bool quiet = false;
  bool verbose = false;
  std::optional<std::string> suffix;
  std::optional<std::string> jobs;
  RunOptions run;
  std::vector<std::string> levels;
};
// Fills `options` from the arguments; returns a usage error.
std::optional<std::string> scanOptions(const std::vector<std::string>& args, RawOptions* options);

// `text` as a usage message shows it on one line: control characters as
// escapes (\n, \t, \x1B).
std::string shownText(std::string_view text);

}  // namespace tqm
