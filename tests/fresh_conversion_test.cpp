#include "batch/fresh_conversion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>

#include "files/fresh_process.h"
#include "tools/level_builder.h"
#include "tools/program_run.h"
#include "tools/temp_dir.h"

namespace tqm {
namespace {

using test::ByteVector;

std::string asText(const ByteVector& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The program started with --fresh-process: `input` on its standard input.
// Its answer, or nothing when it gave none whole; `*status` its status.
std::optional<Conversion> answerOfProgram(const std::string& input, int* status) {
  test::ProgramOptions options;
  options.input = input;
  const test::ProgramResult result = test::runProgram(test::converterPath(), {kFreshProcessArgument}, options);
  *status = result.exitStatus;
  const ByteVector out(result.out.begin(), result.out.end());
  if (out.size() < kFrameBytes) return std::nullopt;
  const std::optional<std::uint32_t> length = headLength(ByteVector(out.begin(), out.begin() + kFrameBytes));
  if (!length || out.size() < kFrameBytes + *length) return std::nullopt;
  Conversion answer;
  std::uint64_t levelSize = 0;
  if (!decodeReplyHead(ByteVector(out.begin() + kFrameBytes, out.begin() + kFrameBytes + *length), &answer,
                       &levelSize) ||
      out.size() != kFrameBytes + *length + levelSize) {
    return std::nullopt;
  }
  answer.level123.assign(out.begin() + kFrameBytes + *length, out.end());
  return answer;
}

// What the program answers is what converting here gives: the converted
// level, an output found to hold it, a listing's facts, a check's outcome.
TEST(FreshConversionTest, TheProgramAnswersWithTheConversion) {
  if (std::getenv("TQMCONVERT") != nullptr) GTEST_SKIP() << "the program runs elsewhere";
  test::SampleLevel gap = test::makeSampleLevel(3000, 10, 11);
  gap.refs[5] = 2000;
  test::packStreams(gap);
  const test::SampleLevel level = test::makeSampleLevel(3000, 10, 12);
  const ByteVector file = test::buildLevelFile(level.parts);
  const ByteVector converted = test::expectedConvertedFile(level);
  struct Case {
    std::string name;
    FreshWork work;
    ByteVector level;
    std::optional<ByteVector> output;
    std::vector<TileSubstitution> map;
  };
  const std::vector<Case> cases = {
      {"converted", FreshWork::kConvert, file, std::nullopt, {}},
      {"held", FreshWork::kConvert, file, converted, {}},
      {"not held", FreshWork::kConvert, file, file, {}},
      {"refused, with a map", FreshWork::kConvert, test::buildLevelFile(gap.parts), std::nullopt, {{2000, 4000}}},
      {"described", FreshWork::kDescribe, file, std::nullopt, {}},
      {"checked", FreshWork::kCheck, converted, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRequest request;
    request.work = c.work;
    request.options.tileMap = c.map;
    request.levelSize = c.level.size();
    if (c.output) request.outputSize = c.output->size();
    std::string input = asText(encodeRequestHead(request)) + asText(c.level);
    if (c.output) input += asText(*c.output);
    int status = -1;
    const std::optional<Conversion> answer = answerOfProgram(input, &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(answer);
    const Conversion here =
        answerRequest(request, ByteVector(c.level),
                      c.output ? std::optional<std::span<const std::uint8_t>>(*c.output) : std::nullopt);
    EXPECT_EQ(encodeReplyHead(*answer), encodeReplyHead(here));
    EXPECT_EQ(answer->level123, here.level123);
  }

  // A request cut short is not answered.
  const std::string request = asText(encodeRequestHead({FreshWork::kConvert, {}, file.size(), std::nullopt}));
  for (const std::string& input : {std::string(), request.substr(0, 3), request, request + asText(file).substr(9)}) {
    int status = -1;
    EXPECT_FALSE(answerOfProgram(input, &status));
    EXPECT_EQ(status, 2);
  }
}

// Where no process gives a whole answer (none can start, or it answers
// something else), the level is converted here, with the same result.
TEST(FreshConversionTest, WithoutAWholeAnswerTheLevelIsConvertedHere) {
  const test::SampleLevel level = test::makeSampleLevel(3000, 10, 13);
  const ByteVector file = test::buildLevelFile(level.parts);
  // A program that sends back what it was sent, and one that sends nothing.
  const test::TempDir dir;
  const std::string echo = dir.file("echo");
  const std::string silent = dir.file("silent");
  for (const auto& [path, script] : {std::pair{echo, "#!/bin/sh\nexec cat\n"}, {silent, "#!/bin/sh\nexit 0\n"}}) {
    std::ofstream(path) << script;
    chmod(path.c_str(), 0755);
  }
  for (const std::string& program : {std::string(), dir.file("none"), echo, silent}) {
    SCOPED_TRACE(program);
    setFreshProcessProgram(program);
    const Conversion converted =
        convertInFreshProcess({FreshWork::kConvert, {}, file.size(), std::nullopt}, ByteVector(file), std::nullopt);
    EXPECT_TRUE(converted.outcome.ok());
    EXPECT_EQ(converted.level123, test::expectedConvertedFile(level));
  }
  setFreshProcessProgram({});
}

}  // namespace
}  // namespace tqm
