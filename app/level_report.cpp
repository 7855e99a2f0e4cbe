/*
 * Turns a level's status into its standard-output text: "Converting..." when its streams were
 * unpacked, then one outcome line chosen by the status code, or a dry-run line in place of
 * success.
 */
#include "app/level_report.h"

namespace tqm {
namespace {

// The source path is named for an open or truncation failure, and the output path for a failed
// save or a 1.24 output left in place.
std::string outcomeLine(const Status& status, const std::string& sourcePath, const std::string& outputPath) {
  switch (status.code()) {
    case ErrorCode::kOk: return "Conversion successful!\n";
    case ErrorCode::kCannotOpen: return "Failed to load file: " + sourcePath + "\n";
    case ErrorCode::kNotVersion124: return "Level version is not 1.24.\n";
    case ErrorCode::kTruncated: return "Level file is truncated: " + sourcePath + "\n";
    case ErrorCode::kUncompress: return "An error occurred while uncompressing!\n";
    case ErrorCode::kTileWithoutNumber: return "Level uses more tiles than allowed for 1.23 levels.\n";
    case ErrorCode::kCompress: return "An error occurred while compressing!\n";
    case ErrorCode::kTooLarge: return "The converted level would be larger than a level file can be.\n";
    case ErrorCode::kOutOfMemory: return "Not enough memory to convert this level.\n";
    case ErrorCode::kCannotSave: return "Failed to save file: " + outputPath + "\n";
    case ErrorCode::kOutputIsLevel124: return "Output file is a 1.24 level and was not replaced: " + outputPath + "\n";
  }
  // A code outside the listed cases gives no outcome line.
  return {};
}

}  // namespace

std::string levelReport(const Status& status, const std::string& sourcePath, const std::string& outputPath,
                        bool dryRun) {
  // Stages compare in Stage's order, so a failure at kRewriting or later still prints
  // "Converting...", and one while reading does not.
  const bool unpacked = status.ok() || status.stage() >= Stage::kRewriting;
  const std::string outcome =
      status.ok() && dryRun ? "Dry run: the level would convert; nothing was written.\n"
                            : outcomeLine(status, sourcePath, outputPath);
  return (unpacked ? "Converting...\n" : "") + outcome;
}

}  // namespace tqm
