#include "app/driver.h"

#include <memory>

#include "app/output_path.h"
#include "app/suffix_dialogue.h"
#include "level/console_message.h"
#include "level/level_file.h"
#include "level/level_info.h"
#include "level/tile_block_table.h"
#include "level/version_conversion.h"

namespace tqm {
namespace {

struct Records {
  LevelFile file;
  LevelInfo info;
  TileBlockTable tiles;
};

void convertOne(const std::string& path, const std::string& suffix, Records& records) {
  printMessage("\nLoading %s\n", path.c_str());
  const std::optional<std::string> outputPath = makeOutputPath(path, suffix);
  if (!outputPath) {
    printMessage("File name is too short to name the output after it: %s\n", path.c_str());
    return;
  }
  if (!records.file.load(path)) return;
  if (!convert(records.file, records.info, records.tiles)) return;
  records.file.updateFileSize();
  records.file.updateChecksum();
  if (records.file.save(*outputPath)) printMessage("Conversion successful!\n");
}

}  // namespace

int runConverter(std::span<const std::string> paths, ConsoleKeys& keys, std::FILE* input) {
  if (paths.empty()) {
    printMessage("I need levels as argument.\n");
    keys.readKey();
    return 0;
  }
  const std::optional<std::string> suffix = promptSuffix(keys, input);
  if (!suffix) return 1;
  // The records are reused for every level; each conversion leaves them empty.
  auto records = std::make_unique<Records>();
  for (const std::string& path : paths) convertOne(path, *suffix, *records);
  keys.readKey();
  return 0;
}

}  // namespace tqm
