/*
 * Parses the arguments after the program's name in two passes: scanOptions walks them into
 * RawOptions, matching long options by full name or unambiguous beginning and short options by
 * cluster, then parseCommandLine checks the values and the combinations of options and builds a
 * CommandLine or one usage error. Checks run in a fixed order and the first that fails returns at
 * once, so only one error is ever reported. Any text the user gave is quoted through shownText, so
 * control characters show as escapes on one line.
 */
#include "app/command_line.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "report/suffix_rules.h"
#include "report/tile_map.h"
#ifdef _WIN32
#include "files/windows_paths.h"
#endif

namespace tqm {
namespace {

// The highest -j that parseJobs accepts; the help text states the same range.
constexpr unsigned kMostJobs = 1024;

// One row of kOptions: the short name setOption dispatches on, the long name findLong matches, and
// whether a value follows.
struct KnownOption {
  char shortName;
  std::string_view longName;
  bool takesValue;
};

// The short names of options that have only a long one.
constexpr char kFilesFrom = '\x01';
// Like kFilesFrom, these control bytes stand in for a short name no one types; findShort refuses
// all four, so they are reached only through their long names.
constexpr char kJson = '\x02';
constexpr char kMap = '\x03';
constexpr char kMapFile = '\x04';

// Every option, on every platform.
constexpr std::array<KnownOption, 18> kOptions = {{{'s', "suffix", true},
                                                   {'i', "in-place", false},
                                                   {'n', "dry-run", false},
                                                   {'r', "recursive", false},
                                                   {'q', "quiet", false},
                                                   {'v', "verbose", false},
                                                   {'j', "jobs", true},
                                                   {'t', "test", false},
                                                   {'l', "list", false},
                                                   {'c', "stdout", false},
                                                   {'o', "output-dir", true},
                                                   {kFilesFrom, "files-from", true},
                                                   {'0', "null", false},
                                                   {kJson, "json", false},
                                                   {kMap, "map", true},
                                                   {kMapFile, "map-file", true},
                                                   {'h', "help", false},
                                                   {'V', "version", false}}};

// A long option by its name or an unambiguous beginning of it.
const KnownOption* findLong(std::string_view name, bool* ambiguous) {
  // The caller must pass *ambiguous as false. An exact name returns at once, so "--map" is not
  // ambiguous with map-file; a beginning shared by two options is, e.g. "--ver" matches verbose
  // and version, while "--verb" gives verbose. "--=x" has an empty name, which every option begins
  // with, so it is ambiguous.
  const KnownOption* found = nullptr;
  for (const KnownOption& option : kOptions) {
    if (option.longName == name) return &option;
    if (option.longName.starts_with(name)) {
      if (found != nullptr) *ambiguous = true;
      found = &option;
    }
  }
  return *ambiguous ? nullptr : found;
}

// The four long-only options are skipped, so a control byte inside a short cluster is reported as
// an invalid option.
const KnownOption* findShort(char name) {
  for (const KnownOption& option : kOptions) {
    if (option.shortName == name && name != kFilesFrom && name != kJson && name != kMap && name != kMapFile) {
      return &option;
    }
  }
  return nullptr;
}

// Flags ignore `value`. A repeated option replaces the earlier value for -s, -j, -o, --files-from
// and --map-file, while each --map is kept in order. Any other name changes nothing.
void setOption(char name, const std::string& value, RawOptions* options) {
  switch (name) {
    case 's':
      options->suffix = value;
      break;
    case 'i':
      options->inPlace = true;
      break;
    case 'n':
      options->dryRun = true;
      break;
    case 'r':
      options->recursive = true;
      break;
    case 'q':
      options->quiet = true;
      break;
    case 'v':
      options->verbose = true;
      break;
    case 'j':
      options->jobs = value;
      break;
    case 'c':
      options->run.toStandardOutput = true;
      break;
    case 't':
      options->run.test = true;
      break;
    case 'l':
      options->run.list = true;
      break;
    case 'o':
      options->run.outputFolder = value;
      break;
    case kFilesFrom:
      options->run.filesFrom = value;
      break;
    case '0':
      options->run.nulSeparated = true;
      break;
    case kJson:
      options->run.json = true;
      break;
    case kMap:
      options->run.maps.push_back(value);
      break;
    case kMapFile:
      options->run.mapFile = value;
      break;
    case 'h':
      options->help = true;
      break;
    case 'V':
      options->version = true;
      break;
    default:
      break;
  }
}

// Reads one "--name[=value]" argument, taking its value from the next
// argument when it needs one and has no "=".
std::optional<std::string> scanLong(const std::vector<std::string>& args, std::size_t* i, RawOptions* options) {
  const std::string& arg = args[*i];
  const std::size_t equals = arg.find('=');
  // The name runs from after "--" to the "=", if any: "--jobs=4" has its "=" at 6, so the name is
  // the 4 bytes "jobs".
  const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  bool ambiguous = false;
  // Messages quote the argument as given while it is unresolved, and the option's full long name
  // once it is known.
  const KnownOption* option = findLong(name, &ambiguous);
  if (ambiguous) return "option '" + shownText(arg) + "' is ambiguous";
  if (option == nullptr) return "unrecognized option '" + shownText(arg) + "'";
  const std::string longName = "--" + std::string(option->longName);
  std::string value;
  if (option->takesValue) {
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (*i + 1 < args.size()) {
      // The next argument is taken as the value even when it begins with '-', so "--suffix -x"
      // gives the suffix "-x"; *i moves past it so scanOptions does not read it again.
      value = args[++*i];
    } else {
      return "option '" + longName + "' requires an argument";
    }
  } else if (equals != std::string::npos) {
    return "option '" + longName + "' doesn't allow an argument";
  }
  setOption(option->shortName, value, options);
  return std::nullopt;
}

// Reads one cluster of short options, "-ni" or "-s_x" or "-j" "4".
std::optional<std::string> scanShort(const std::vector<std::string>& args, std::size_t* i, RawOptions* options) {
  const std::string& arg = args[*i];
  // Flags in a cluster are set one after another; the first letter that takes a value uses the
  // rest of the cluster or, if none is left, the next argument, and ends the cluster: "-nj4" sets
  // -n and gives -j the value "4", "-js" gives -j the value "s".
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const KnownOption* option = findShort(arg[at]);
    if (option == nullptr) return "invalid option -- '" + shownText(arg.substr(at, 1)) + "'";
    if (!option->takesValue) {
      setOption(option->shortName, "", options);
      continue;
    }
    if (at + 1 < arg.size()) {
      setOption(option->shortName, arg.substr(at + 1), options);
    } else if (*i + 1 < args.size()) {
      setOption(option->shortName, args[++*i], options);
    } else {
      // arg[at] is a known option letter here, so it is shown without escaping.
      return std::string("option requires an argument -- '") + arg[at] + "'";
    }
    break;
  }
  return std::nullopt;
}

// An empty -s is refused because the empty suffix is how -i is represented later; the length bound
// and isAllowedSuffix come from the suffix rules, and tabs and line breaks are refused here too.
std::optional<std::string> checkSuffix(const std::string& suffix) {
  if (suffix.empty()) return "an empty suffix would replace the levels; use -i";
  if (suffix.size() > kMaxSuffixLength) {
    return "suffix '" + shownText(suffix) + "' is longer than " + std::to_string(kMaxSuffixLength) + " bytes";
  }
  if (!isAllowedSuffix(suffix) || suffix.find_first_of("\n\t") != std::string::npos) {
    return "suffix '" + shownText(suffix) + "' may not hold a tab, a line break or any of \\ / : * ? \" < >";
  }
  return std::nullopt;
}

std::optional<unsigned> parseJobs(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign, space or prefix, so "+4", " 4" and "-1" fail; "4x" fails because not
  // all of it is read, "0" and "1025" fail the range, and a number too large for unsigned fails
  // with an error.
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || value < 1 || value > kMostJobs) return std::nullopt;
  return value;
}

}  // namespace

// Only bytes below 0x20 and 0x7F are escaped: ESC becomes "\x1B", while bytes from 0x80 up pass
// unchanged, so UTF-8 names stay readable.
std::string shownText(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      // Eight bytes hold the five of "\xHH" and its terminator.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::optional<std::string> scanOptions(const std::vector<std::string>& args, RawOptions* options) {
  // Options are read anywhere, whatever the environment says (no
  // POSIXLY_CORRECT): only "--" ends them.
  for (std::size_t i = 0; i < args.size(); ++i) {
    // `i` is passed by address so scanLong and scanShort can consume the argument after an option
    // as its value.
    const std::string& arg = args[i];
    if (arg == "--") {
      // Every argument after "--" is a level, even one beginning with '-'.
      options->levels.insert(options->levels.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    std::optional<std::string> error;
    // A lone "-" is shorter than two bytes and so is taken as a level, not an option.
    if (arg.size() < 2 || arg[0] != '-') {
      options->levels.push_back(arg);
    } else if (arg[1] == '-') {
      error = scanLong(args, &i, options);
    } else {
      error = scanShort(args, &i, options);
    }
    if (error) return error;
  }
  return std::nullopt;
}

CommandLineResult parseCommandLine(const std::vector<std::string>& args) {
  CommandLineResult result;
#ifdef _WIN32
  // Windows programs answer "/?" with their usage.
  if (args.size() == 1 && args.front() == "/?") {
    result.commandLine.action = CommandLine::Action::kHelp;
    return result;
  }
#endif
  RawOptions raw;
  result.error = scanOptions(args, &raw);
  if (result.error) return result;
  CommandLine& line = result.commandLine;
  // Help and version win over every later check, but only once scanning succeeded: an unknown
  // option still fails with --help.
  if (raw.help) {
    line.action = CommandLine::Action::kHelp;
    return result;
  }
  if (raw.version) {
    line.action = CommandLine::Action::kVersion;
    return result;
  }
  if (raw.suffix && raw.inPlace) {
    result.error = "--suffix and --in-place cannot be used together";
    return result;
  }
  if (raw.suffix) {
    result.error = checkSuffix(*raw.suffix);
    if (result.error) return result;
    line.suffix = raw.suffix;
  }
  // -i is kept as the empty suffix, so the checks below that look at line.suffix cover -i as well.
  if (raw.inPlace) line.suffix = "";
  if (raw.jobs) {
    line.jobs = parseJobs(*raw.jobs);
    if (!line.jobs) {
      result.error = "invalid number of jobs '" + shownText(*raw.jobs) + "' (1 to " + std::to_string(kMostJobs) + ")";
      return result;
    }
  }
  line.dryRun = raw.dryRun;
  line.recursive = raw.recursive;
  line.quiet = raw.quiet;
  line.verbose = raw.verbose;
  // interactive() reads line.suffix, dryRun and run, so they must all be set before the first
  // check that calls it.
  line.run = raw.run;
  const RunOptions& run = line.run;
  // Each --map is read into tileMap in the order given; the first bad entry fails with its whole
  // --map text quoted.
  for (const std::string& entries : run.maps) {
    if (const std::optional<std::string> error = readTileMap(entries, false, &line.tileMap)) {
      result.error = "--map " + shownText(entries) + ": " + *error;
      return result;
    }
  }
  if (run.test && (!run.maps.empty() || run.mapFile)) {
    result.error = "--test converts nothing: it takes no --map or --map-file";
    return result;
  }
  if (run.list && (run.test || run.toStandardOutput)) {
    result.error = "--list takes no --test or --stdout";
    return result;
  }
  if (run.json && run.toStandardOutput) {
    result.error = "--json takes no --stdout";
    return result;
  }
  if (run.json && line.interactive()) {
    result.error = "--json asks nothing: give --suffix, --in-place, --output-dir, --dry-run, --list or --test";
    return result;
  }
  if (run.test && (line.suffix || run.outputFolder || run.toStandardOutput || line.dryRun)) {
    result.error = "--test writes nothing: it takes no --suffix, --in-place, --output-dir, --stdout or --dry-run";
    return result;
  }
  if (run.outputFolder && run.outputFolder->empty()) {
    result.error = "an empty --output-dir names no folder";
    return result;
  }
#ifdef _WIN32
  // NUL, AUX, CON... are devices in every folder: no folder can be made.
  if (run.outputFolder && isDevicePath(systemPath(*run.outputFolder))) {
    result.error = "--output-dir " + *run.outputFolder + " names a device, not a folder";
    return result;
  }
#endif
  // These check raw.inPlace, not line.suffix, so -o with -s is accepted while -o with -i is not.
  if (run.outputFolder && (raw.inPlace || run.toStandardOutput)) {
    result.error = "--output-dir writes beside no level: it takes no --in-place or --stdout";
    return result;
  }
  // The --stdout branch returns before the --null and --files-from checks; no level means standard
  // input and more than one is refused.
  if (line.run.toStandardOutput) {
    if (line.suffix || line.dryRun || line.recursive || line.run.filesFrom) {
      result.error =
          "--stdout converts one level; it takes no --suffix, --in-place, --dry-run, --recursive or "
          "--files-from";
      return result;
    }
    if (raw.levels.size() > 1) {
      result.error = "--stdout converts one level, from standard input or the one named";
      return result;
    }
    line.levels = std::move(raw.levels);
    return result;
  }
  if (line.run.nulSeparated && !line.run.filesFrom) {
    result.error = "--null needs --files-from";
    return result;
  }
  // With "-" the list would be read from the same standard input the interactive question uses.
  if (line.run.filesFrom && *line.run.filesFrom == "-" && line.interactive()) {
    result.error = "--files-from=- reads standard input, where the question would be answered: give -s, -i or -n";
    return result;
  }
  line.levels = std::move(raw.levels);
  // An interactive run with no level named is not reported as an error here.
  if (!line.interactive() && line.levels.empty() && !line.run.filesFrom) result.error = "no level named";
  return result;
}
// The job range stated here matches kMostJobs; the options listed match kOptions.
std::string usageText() {
  return "Usage: tqmconvert [OPTION]... LEVEL.tqm...\n"
         "Convert game levels from format version 1.24 to version 1.23.\n"
         "\n"
         "Without options the program asks for a text to add to the output file names\n"
         "(an empty answer replaces each level) and waits for a key at the end.\n"
         "\n"
         "  -s, --suffix=TEXT  write each level as NAME + TEXT + .tqm beside it; ask nothing\n"
         "                     (1 to 16 bytes, none of \\ / : * ? \" < >; -i replaces)\n"
         "  -i, --in-place     replace each level with its conversion; ask nothing\n"
         "  -n, --dry-run      do everything but write; ask nothing\n"
         "  -r, --recursive    convert the .tqm levels in the folders named, and in\n"
         "                     their folders, in name order; links are not followed\n"
         "  -q, --quiet        print only the levels that failed\n"
         "  -v, --verbose      name each written level on standard error\n"
         "  -j, --jobs=N       convert N levels at once, 1 to 1024 (default: one per\n"
         "                     processor); the output is the same for every N\n"
         "  -o, --output-dir=DIR  write every output into DIR (made if missing) under its\n"
         "                     output name, with -r at the same place as in the folder\n"
         "                     named; the levels stay as they are; ask nothing\n"
         "  -l, --list         list each level without writing: version, size, upper\n"
         "                     tiles, distinct tiles, what converting it would give\n"
         "                     (with -o, -s or -i: and to which output)\n"
         "  -t, --test         check each level (1.24 or 1.23) without writing: its sizes,\n"
         "                     its checksum, every stream; a line for each damaged one\n"
         "  -c, --stdout       convert one level from standard input (or the one named)\n"
         "                     to standard output; ask nothing\n"
         "      --files-from=FILE  also convert the levels (with -r, folders) named in FILE,\n"
         "                     one a line, in order ('-': standard input)\n"
         "  -0, --null         names in the --files-from list end in NUL, not a line end\n"
         "      --map=FROM=TO[,FROM=TO...]  draw each 1.24 tile FROM as tile TO before\n"
         "                     renumbering (0 to 4095; repeatable); reported with -v\n"
         "      --map-file=FILE  the same, one FROM=TO a line (# comments allowed)\n"
         "      --json         report each level as one JSON object a line on standard\n"
         "                     output, then a summary object (with -s, -i, -o, -n, -l\n"
         "                     or -t)\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "With -s, -i or -n the exit status is 0 when every level converted (or would)\n"
         "or was a 1.23 level already, 1 when a level was refused or failed, and 2 for\n"
         "a usage error; after more than one level a summary goes to standard error.\n"
         "A level whose name begins with '-' is given as ./-NAME, or after '--'.\n";
}

// TQM_VERSION is pasted by string literal concatenation, so it must expand to a string literal.
std::string versionText() { return "tqmconvert " TQM_VERSION "\n"; }

}  // namespace tqm
