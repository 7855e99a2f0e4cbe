/*
 * Turns a failed Status into one line naming a path and a reason. The path is the output path when
 * the failure came while saving, the source path otherwise. reason picks a text for each error
 * code, with systemReason for operating system errors and zlibReason for stream errors. Codes with
 * nothing to add give an empty reason, and failureCause then returns an empty text.
 */
#include "app/failure_cause.h"

#include <zlib.h>

namespace tqm {
namespace {

std::string systemReason(const Status& status, const char* whenUnknown) {
  // No system error recorded: the caller's fallback text stands.
  if (!status.systemError()) return whenUnknown;
  if (status.systemError() == std::errc::is_a_directory) return "is a directory";
  return status.systemError().message();
}

std::string zlibReason(const Status& status) {
  const std::string stream = "stream " + std::to_string(status.stream());
  if (status.zlibError() == Z_OK) {
    // zlib reported no error, so the stream inflated but to a size other than its header gives.
    return stream + " does not inflate to the size its header declares";
  }
  return stream + ": zlib: " + zError(status.zlibError());
}

std::string reason(const Status& status) {
  switch (status.code()) {
    case ErrorCode::kCannotOpen: return systemReason(status, "is not a regular file");
    case ErrorCode::kNotVersion124:
      if (status.version() == 514) return "is a 1.23 level already";
      return "has version word " + std::to_string(status.version()) + ", not 515 (1.24)";
    case ErrorCode::kTruncated: return "is shorter than its header declares";
    case ErrorCode::kUncompress:
    case ErrorCode::kCompress: return zlibReason(status);
    case ErrorCode::kTileWithoutNumber: {
      const TileFault& fault = status.tileFault();
      // One reference reads "(1 reference)", three read "(3 references)".
      return "uses tile " + std::to_string(fault.tile) + ", which has no 1.23 number (" +
             std::to_string(fault.tileReferences) + (fault.tileReferences == 1 ? " reference)" : " references)");
    }
    case ErrorCode::kTooLarge: return "the converted level would be " + std::to_string(status.size()) + " bytes";
    case ErrorCode::kCannotSave: return systemReason(status, "is not a regular file");
    case ErrorCode::kOk:
    case ErrorCode::kOutOfMemory:
    // These codes have no reason here, so failureCause prints nothing for them.
    case ErrorCode::kOutputIsLevel124: break;
  }
  return {};
}

}  // namespace

std::string failureCause(const Status& status, const std::string& sourcePath, const std::string& outputPath) {
  const std::string why = reason(status);
  if (why.empty()) return {};
  const std::string& path = status.stage() == Stage::kSaving ? outputPath : sourcePath;
  return "tqmconvert: " + path + ": " + why + "\n";
}

}  // namespace tqm
