#include <getopt.h>

#include "app/command_line.h"

namespace tqm {
namespace {

// "--name" of the long option whose short form is `code`.
std::string longName(const option* options, int code) {
  for (; options->name != nullptr; ++options) {
    if (options->val == code) return std::string("--") + options->name;
  }
  return {};
}

}  // namespace

std::optional<std::string> scanOptions(const std::vector<std::string>& args, RawOptions* options) {
  static const option kLongOptions[] = {
      {"suffix", required_argument, nullptr, 's'}, {"in-place", no_argument, nullptr, 'i'},
      {"dry-run", no_argument, nullptr, 'n'},      {"jobs", required_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  // getopt_long permutes the vector it is given, so it gets a copy.
  std::vector<std::string> copies;
  copies.push_back("tqmconvert");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan
  for (;;) {
    // A leading ':' tells a missing value (':') from an unknown option ('?').
    const int code = getopt_long(argc, argv.data(), ":s:inj:hV", kLongOptions, nullptr);
    if (code == -1) break;
    // The argument just scanned; getopt_long has moved it before optind.
    const std::string given = optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
    switch (code) {
      case 's':
      case 'i':
      case 'n':
      case 'j':
      case 'h':
      case 'V': setOption(static_cast<char>(code), optarg != nullptr ? optarg : "", options); break;
      case ':':
        if (given.starts_with("--")) return "option '" + longName(kLongOptions, optopt) + "' requires an argument";
        return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
      default:
        if (!given.starts_with("--")) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
        // A long option that takes no value was given one, or no such option.
        if (optopt != 0) return "option '" + longName(kLongOptions, optopt) + "' doesn't allow an argument";
        return "unrecognized option '" + given + "'";
    }
  }
  for (int i = optind; i < argc; ++i) options->levels.emplace_back(argv[static_cast<std::size_t>(i)]);
  return std::nullopt;
}

}  // namespace tqm
