/*
 * Tests parseCommandLine, which turns an argument vector into a CommandLineResult that holds
 * either an error message or a CommandLine with an action, a suffix, a dry-run flag, a jobs count
 * and the levels. One table checks that valid mixes of options and levels parse to the expected
 * fields, and another checks the exact one-line message for each usage error. Further tests check
 * that options placed after a level still count when POSIXLY_CORRECT is set, and that an empty
 * argument list gives an interactive run with no levels.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tqm {
namespace {

using Args = std::vector<std::string>;

// One argument vector and the parse it must give; the cases write {} for action to mean kConvert.
struct ParsedCase {
  Args args;
  CommandLine::Action action = CommandLine::Action::kConvert;
  // nullopt means no suffix was given, while -i and --in-place give the empty string, as the "-i"
  // case expects.
  std::optional<std::string> suffix;
  bool dryRun = false;
  std::optional<unsigned> jobs;
  Args levels;
};

// The table covers short clusters ("-ni"), values attached to the option ("-s_x", "-j1"), "="
// forms, "--" ending the options, and the abbreviation "--dry". It also shows that help and
// version win over any other arguments.
TEST(CommandLineTest, ReadsOptionsAndLevelsInAnyOrder) {
  const std::vector<ParsedCase> cases = {
      {{"a.tqm", "b.tqm"}, {}, {}, false, {}, {"a.tqm", "b.tqm"}},
      {{"-s", "_v123", "a.tqm"}, {}, "_v123", false, {}, {"a.tqm"}},
      {{"a.tqm", "--suffix=_x", "b.tqm"}, {}, "_x", false, {}, {"a.tqm", "b.tqm"}},
      {{"--suffix", " sp", "a.tqm"}, {}, " sp", false, {}, {"a.tqm"}},
      {{"-s_x", "a.tqm"}, {}, "_x", false, {}, {"a.tqm"}},
      {{"-i", "a.tqm"}, {}, "", false, {}, {"a.tqm"}},
      {{"--in-place", "a.tqm"}, {}, "", false, {}, {"a.tqm"}},
      {{"-n", "a.tqm"}, {}, {}, true, {}, {"a.tqm"}},
      {{"-ni", "a.tqm"}, {}, "", true, {}, {"a.tqm"}},
      {{"--dry-run", "-j", "4", "a.tqm"}, {}, {}, true, 4u, {"a.tqm"}},
      {{"-j1", "-s", "x", "a.tqm"}, {}, "x", false, 1u, {"a.tqm"}},
      {{"--jobs=16", "-i", "a.tqm"}, {}, "", false, 16u, {"a.tqm"}},
      {{"-s", "x", "--", "-a.tqm", "--help"}, {}, "x", false, {}, {"-a.tqm", "--help"}},
      {{"./-a.tqm"}, {}, {}, false, {}, {"./-a.tqm"}},
      {{"-"}, {}, {}, false, {}, {"-"}},
      {{"--dry", "a.tqm"}, {}, {}, true, {}, {"a.tqm"}},
      {{"a.tqm", "--help"}, CommandLine::Action::kHelp, {}, false, {}, {}},
      {{"-h"}, CommandLine::Action::kHelp, {}, false, {}, {}},
      {{"-V"}, CommandLine::Action::kVersion, {}, false, {}, {}},
      {{"--version", "-s", "a?b"}, CommandLine::Action::kVersion, {}, false, {}, {}},
  };
  for (const ParsedCase& c : cases) {
    // Labels any failure inside this iteration with its argument vector.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLineResult result = parseCommandLine(c.args);
    // The streamed *result.error is evaluated only when the assertion fails, that is, when an
    // error is set; the first unexpected error stops the test.
    ASSERT_FALSE(result.error) << *result.error;
    const CommandLine& line = result.commandLine;
    EXPECT_EQ(line.action, c.action);
    // For help and version only the action is checked, so their expected levels are never
    // compared.
    if (c.action != CommandLine::Action::kConvert) continue;
    EXPECT_EQ(line.suffix, c.suffix);
    EXPECT_EQ(line.dryRun, c.dryRun);
    EXPECT_EQ(line.jobs, c.jobs);
    EXPECT_EQ(line.levels, c.levels);
    // interactive() must hold exactly when no suffix was set and no dry run was asked. For {"-i"},
    // the suffix "" is present, so interactive is false.
    EXPECT_EQ(line.interactive(), !c.suffix && !c.dryRun);
  }
}

// Control characters in an argument show up escaped (\n, \t, \x1B), so each message stays on one
// line.
TEST(CommandLineTest, UsageErrorsNameWhatIsWrong) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--bogus", "a.tqm"}, "unrecognized option '--bogus'"},
      {{"-x", "a.tqm"}, "invalid option -- 'x'"},
      {{"a.tqm", "-s"}, "option requires an argument -- 's'"},
      {{"a.tqm", "--suffix"}, "option '--suffix' requires an argument"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"-s", "a?b", "a.tqm"}, "suffix 'a?b' may not hold a tab, a line break or any of \\ / : * ? \" < >"},
      {{"-s", "back\\slash", "a.tqm"},
       "suffix 'back\\slash' may not hold a tab, a line break or any of \\ / : * ? \" < >"},
      {{"-s", "a\tb", "a.tqm"}, "suffix 'a\\tb' may not hold a tab, a line break or any of \\ / : * ? \" < >"},
      {{"-s", "seventeen chars!!", "a.tqm"}, "suffix 'seventeen chars!!' is longer than 16 bytes"},
      {{"-s", "_x", "-i", "a.tqm"}, "--suffix and --in-place cannot be used together"},
      {{"-j", "0", "a.tqm"}, "invalid number of jobs '0' (1 to 1024)"},
      {{"-j", "two", "a.tqm"}, "invalid number of jobs 'two' (1 to 1024)"},
      {{"--jobs=3x", "a.tqm"}, "invalid number of jobs '3x' (1 to 1024)"},
      {{"-j", "1025", "a.tqm"}, "invalid number of jobs '1025' (1 to 1024)"},
      {{"-s", "_x"}, "no level named"},
      // An unknown option in a cluster after a long option keeps its name.
      {{"--dry-run", "-xi", "a.tqm"}, "invalid option -- 'x'"},
      // Every message is one line, whatever the argument holds.
      {{"--bo\ngus", "a.tqm"}, "unrecognized option '--bo\\ngus'"},
      {{"-s", "a\nb\x1b", "a.tqm"}, "suffix 'a\\nb\\x1B' may not hold a tab, a line break or any of \\ / : * ? \" < >"},
      {{"-j", "4\n", "a.tqm"}, "invalid number of jobs '4\\n' (1 to 1024)"},
      // An unset variable in a script's -s "$SUFFIX" never means "replace".
      {{"-s", "", "a.tqm"}, "an empty suffix would replace the levels; use -i"},
      {{"--suffix=", "a.tqm"}, "an empty suffix would replace the levels; use -i"},
      {{"-n"}, "no level named"},
      {{"-l", "-t", "a.tqm"}, "--list takes no --test or --stdout"},
      {{"-l", "-c", "a.tqm"}, "--list takes no --test or --stdout"},
      {{"--json", "a.tqm"},
       "--json asks nothing: give --suffix, --in-place, --output-dir, --dry-run, --list or --test"},
      {{"--json", "-c"}, "--json takes no --stdout"},
  };
  for (const auto& [args, error] : cases) {
    const CommandLineResult result = parseCommandLine(args);
    // value_or("(none)") turns a missing error into a readable mismatch instead of dereferencing
    // an empty optional.
    EXPECT_EQ(result.error.value_or("(none)"), error) << ::testing::PrintToString(args);
  }
}

#ifndef _WIN32
// POSIXLY_CORRECT asks POSIX-style option scanners to stop at the first non-option; here -s after
// b.tqm must still be read.
TEST(CommandLineTest, OptionsAfterLevelsCountWhateverTheEnvironment) {
  setenv("POSIXLY_CORRECT", "1", 1);
  const CommandLineResult result = parseCommandLine({"b.tqm", "-s", "_p"});
  // Unset before any assertion, so a failing ASSERT cannot leave the variable set for later tests.
  unsetenv("POSIXLY_CORRECT");
  ASSERT_FALSE(result.error);
  EXPECT_EQ(result.commandLine.suffix, "_p");
  EXPECT_EQ(result.commandLine.levels, Args{"b.tqm"});
}
#endif

// With no arguments, parsing must succeed, and the run is interactive with no levels.
TEST(CommandLineTest, WithoutOptionsTheProgramAsks) {
  const CommandLineResult noLevels = parseCommandLine({});
  EXPECT_FALSE(noLevels.error);
  EXPECT_TRUE(noLevels.commandLine.interactive());
  EXPECT_TRUE(noLevels.commandLine.levels.empty());
}

}  // namespace
}  // namespace tqm
