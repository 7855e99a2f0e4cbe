// Writes a small synthetic 1.24 level: make_sample_level OUTPUT.tqm
#include <cstdio>
#include <exception>

#include "tools/level_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: make_sample_level OUTPUT.tqm\n");
    return 2;
  }
  try {
    // Makes 4096 references with an upper tile count of 10 and seed 2026. Builder errors end in
    // exit 1, and a wrong argument count ends in exit 2.
    const auto level = tqm::test::makeSampleLevel(4096, 10, 2026);
    tqm::test::writeFileBytes(argv[1], tqm::test::buildLevelFile(level.parts));
  } catch (const std::exception& error) {
    std::printf("make_sample_level: %s\n", error.what());
    return 1;
  }
  return 0;
}
