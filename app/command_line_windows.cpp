// Option scanning where the C library has no getopt_long: the same GNU rules,
// written out.
#include <array>
#include <string_view>

#include "app/command_line.h"

namespace tqm {
namespace {

struct OptionSpec {
  char shortName;
  std::string_view longName;
  bool takesValue;
};

constexpr std::array<OptionSpec, 6> kOptions = {{{'s', "suffix", true},
                                                 {'i', "in-place", false},
                                                 {'n', "dry-run", false},
                                                 {'j', "jobs", true},
                                                 {'h', "help", false},
                                                 {'V', "version", false}}};

// A long option by its name or an unambiguous beginning of it.
const OptionSpec* findLong(std::string_view name, bool* ambiguous) {
  const OptionSpec* found = nullptr;
  for (const OptionSpec& spec : kOptions) {
    if (spec.longName == name) return &spec;
    if (spec.longName.starts_with(name)) {
      if (found != nullptr) *ambiguous = true;
      found = &spec;
    }
  }
  return *ambiguous ? nullptr : found;
}

}  // namespace

std::optional<std::string> scanOptions(const std::vector<std::string>& args, RawOptions* options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      options->levels.insert(options->levels.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      options->levels.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      bool ambiguous = false;
      const OptionSpec* spec = findLong(name, &ambiguous);
      if (ambiguous) return "option '" + arg + "' is ambiguous";
      if (spec == nullptr) return "unrecognized option '" + arg + "'";
      std::string value;
      if (spec->takesValue) {
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return "option '--" + std::string(spec->longName) + "' requires an argument";
        }
      } else if (equals != std::string::npos) {
        return "option '--" + std::string(spec->longName) + "' doesn't allow an argument";
      }
      setOption(spec->shortName, value, options);
      continue;
    }
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const OptionSpec* spec = nullptr;
      for (const OptionSpec& candidate : kOptions) {
        if (candidate.shortName == arg[at]) spec = &candidate;
      }
      if (spec == nullptr) return std::string("invalid option -- '") + arg[at] + "'";
      if (!spec->takesValue) {
        setOption(spec->shortName, "", options);
        continue;
      }
      if (at + 1 < arg.size()) {
        setOption(spec->shortName, arg.substr(at + 1), options);
      } else if (i + 1 < args.size()) {
        setOption(spec->shortName, args[++i], options);
      } else {
        return std::string("option requires an argument -- '") + arg[at] + "'";
      }
      break;
    }
  }
  return std::nullopt;
}

}  // namespace tqm
