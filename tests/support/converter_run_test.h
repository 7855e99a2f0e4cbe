// A fixture for tests that run the built converter in a folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/level_builder.h"
#include "tools/program_run.h"

namespace tqm::test {

class ConverterRunTest : public ::testing::Test {
 protected:
  // Options for a run in the test's folder, with `input` as standard input.
  ProgramOptions options(const std::string& input) const {
    ProgramOptions result;
    result.input = input;
    result.workingDirectory = dir.path();
    return result;
  }

  // Runs the converter to its end.
  ProgramResult run(const std::vector<std::string>& args, const ProgramOptions& runOptions) {
    return runProgram(converterPath(), args, runOptions);
  }

  // Writes a level into the test's folder and returns its bytes.
  ByteVector put(const std::string& name, const LevelParts& parts) {
    ByteVector bytes = buildLevelFile(parts);
    writeFileBytes(dir.file(name), bytes);
    return bytes;
  }

  TempDir dir;
};

}  // namespace tqm::test
