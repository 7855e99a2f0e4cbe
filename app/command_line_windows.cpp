// Option scanning where the C library has no getopt_long: the same GNU rules,
// written out.
#include <array>
#include <string_view>

#include "app/command_line.h"

namespace tqm {
namespace {

// One accepted option: its letter, its long spelling, and whether a value must follow it.
struct KnownOption {
  char shortName;
  std::string_view longName;
  bool takesValue;
};

constexpr std::array<KnownOption, 6> kOptions = {{{'s', "suffix", true},
                                                 {'i', "in-place", false},
                                                 {'n', "dry-run", false},
                                                 {'j', "jobs", true},
                                                 {'h', "help", false},
                                                 {'V', "version", false}}};

// A long option by its name or an unambiguous beginning of it.
const KnownOption* findLong(std::string_view name, bool* ambiguous) {
  // *ambiguous is only ever set, never cleared, so the caller must pass it false. An exact name
  // returns at once; a beginning shared by two or more names yields null with *ambiguous set.
  // Example: "ver" matches only "version".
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

}  // namespace

// Returns the error text for the first bad option, or nullopt. Every argument that is not an
// option joins levels in its order, so options and levels may be mixed; each option found goes to
// setOption under its letter.
std::optional<std::string> scanOptions(const std::vector<std::string>& args, RawOptions* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--" ends the options: every later argument is a level even when it begins with '-'.
    if (arg == "--") {
      options->levels.insert(options->levels.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // A lone "-" and anything not starting with '-' is a level.
    if (arg.size() < 2 || arg[0] != '-') {
      options->levels.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // The name runs from after "--" up to the first '=': "--suf=.bak" gives name "suf", which
      // findLong resolves to suffix, with value ".bak".
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      bool ambiguous = false;
      const KnownOption* option = findLong(name, &ambiguous);
      if (ambiguous) return "option '" + arg + "' is ambiguous";
      if (option == nullptr) return "unrecognized option '" + arg + "'";
      std::string value;
      if (option->takesValue) {
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          // "--jobs 4": the value is the next argument, which is then skipped.
          value = args[++i];
        } else {
          return "option '--" + std::string(option->longName) + "' requires an argument";
        }
      } else if (equals != std::string::npos) {
        return "option '--" + std::string(option->longName) + "' doesn't allow an argument";
      }
      // A long flag passes an empty value.
      setOption(option->shortName, value, options);
      continue;
    }
    // Letters may be grouped: "-in" sets i and n. A letter that takes a value takes the rest of
    // the argument ("-j4" gives "4"), or the next argument when it ends the group ("-ij 4").
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const KnownOption* option = nullptr;
      for (const KnownOption& candidate : kOptions) {
        if (candidate.shortName == arg[at]) option = &candidate;
      }
      if (option == nullptr) return std::string("invalid option -- '") + arg[at] + "'";
      if (!option->takesValue) {
        setOption(option->shortName, "", options);
        continue;
      }
      if (at + 1 < arg.size()) {
        setOption(option->shortName, arg.substr(at + 1), options);
      } else if (i + 1 < args.size()) {
        setOption(option->shortName, args[++i], options);
      } else {
        return std::string("option requires an argument -- '") + arg[at] + "'";
      }
      // The value used up the argument, so no letters remain to scan.
      break;
    }
  }
  return std::nullopt;
}

}  // namespace tqm
