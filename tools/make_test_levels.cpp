// Writes the levels that the browser page's tests and benchmark feed it:
// make_test_levels FOLDER [--large]
//   good.tqm      a typical level (stream 3 unpacked 100 KB)
//   gap.tqm       a level that uses a tile 1.23 cannot number
//   damaged.tqm   a level whose level-info stream is damaged
//   old.tqm       a level that is version 1.23 already
//   large.tqm     with --large: a level whose stream 3 is 4 MB
//   small.tqm     with --small: a truly small level (stream 3 is 8 KB)
//   tall.tqm      with --tall: a file of about 1 MB whose tiles inflate to
//                 64 MiB
#include <cstdio>
#include <exception>
#include <string>

#include "tools/level_builder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: make_test_levels FOLDER [--large|--small|--tall]\n");
    return 2;
  }
  using namespace tqm::test;
  const std::string folder = argv[1];
  try {
    writeFileBytes(folder + "/good.tqm", buildLevelFile(makeSampleLevel(50'000, 10, 11).parts));
    SampleLevel gap = makeSampleLevel(50'000, 10, 12);
    gap.refs[777] = 2000;
    packStreams(gap);
    writeFileBytes(folder + "/gap.tqm", buildLevelFile(gap.parts));
    SampleLevel damaged = makeSampleLevel(5'000, 10, 13);
    damaged.parts.packed[0][40] ^= 0xFF;
    writeFileBytes(folder + "/damaged.tqm", buildLevelFile(damaged.parts));
    SampleLevel old = makeSampleLevel(5'000, 10, 14);
    old.parts.version = 514;
    writeFileBytes(folder + "/old.tqm", buildLevelFile(old.parts));
    if (argc > 2 && std::string(argv[2]) == "--small") {
      writeFileBytes(folder + "/small.tqm", buildLevelFile(makeSampleLevel(4'000, 10, 16).parts));
    }
    if (argc > 2 && std::string(argv[2]) == "--tall") {
      SampleLevel tall = makeSampleLevel(64, 10, 17);
      tall.refs.assign(32u << 20, 6);
      for (std::size_t i = 0; i < tall.refs.size(); i += 7) tall.refs[i] = static_cast<std::int16_t>(i % 1000);
      packStreams(tall);
      writeFileBytes(folder + "/tall.tqm", buildLevelFile(tall.parts));
    }
    if (argc > 2 && std::string(argv[2]) == "--large") {
      writeFileBytes(folder + "/large.tqm", buildLevelFile(makeSampleLevel(2'000'000, 10, 15).parts));
    }
  } catch (const std::exception& error) {
    std::printf("make_test_levels: %s\n", error.what());
    return 1;
  }
  return 0;
}
