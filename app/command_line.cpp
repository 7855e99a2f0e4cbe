#include "app/command_line.h"

#include <charconv>

#include "app/suffix_rules.h"

namespace tqm {
namespace {

constexpr unsigned kMostJobs = 1024;

std::optional<std::string> checkSuffix(const std::string& suffix) {
  if (suffix.size() > kMaxSuffixLength) {
    return "suffix '" + suffix + "' is longer than " + std::to_string(kMaxSuffixLength) + " characters";
  }
  if (!isAllowedSuffix(suffix) || suffix.find_first_of("\n\t") != std::string::npos) {
    return "suffix '" + suffix + "' may not hold a tab, a line break or any of \\ / : * ? \" < >";
  }
  return std::nullopt;
}

std::optional<unsigned> parseJobs(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || value < 1 || value > kMostJobs) return std::nullopt;
  return value;
}

}  // namespace

void setOption(char name, const std::string& value, RawOptions* options) {
  switch (name) {
    case 's': options->suffix = value; break;
    case 'i': options->inPlace = true; break;
    case 'n': options->dryRun = true; break;
    case 'j': options->jobs = value; break;
    case 'h': options->help = true; break;
    case 'V': options->version = true; break;
    default: break;
  }
}

CommandLineResult parseCommandLine(const std::vector<std::string>& args) {
  CommandLineResult result;
  RawOptions raw;
  result.error = scanOptions(args, &raw);
  if (result.error) return result;
  CommandLine& line = result.commandLine;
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
  if (raw.inPlace) line.suffix = "";
  if (raw.jobs) {
    line.jobs = parseJobs(*raw.jobs);
    if (!line.jobs) {
      result.error = "invalid number of jobs '" + *raw.jobs + "' (1 to " + std::to_string(kMostJobs) + ")";
      return result;
    }
  }
  line.dryRun = raw.dryRun;
  line.levels = std::move(raw.levels);
  if (!line.interactive() && line.levels.empty()) result.error = "no level named";
  return result;
}

std::string usageText() {
  return "Usage: tqmconvert [OPTION]... LEVEL.tqm...\n"
         "Convert game levels from format version 1.24 to version 1.23.\n"
         "\n"
         "Without options the program asks for a text to add to the output file names\n"
         "(an empty answer replaces each level) and waits for a key at the end.\n"
         "\n"
         "  -s, --suffix=TEXT  write each level as NAME + TEXT + .tqm beside it; ask nothing\n"
         "                     (at most 16 characters, none of \\ / : * ? \" < >)\n"
         "  -i, --in-place     replace each level with its conversion; ask nothing\n"
         "  -n, --dry-run      do everything but write; ask nothing\n"
         "  -j, --jobs=N       convert N levels at once, 1 to 1024 (default: one per\n"
         "                     processor); the output is the same for every N\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "With -s, -i or -n the exit status is 0 when every level converted (or would),\n"
         "1 when a level was refused or failed, and 2 for a usage error.\n"
         "A level whose name begins with '-' is given as ./-NAME, or after '--'.\n";
}

std::string versionText() { return "tqmconvert " TQM_VERSION "\n"; }

}  // namespace tqm
