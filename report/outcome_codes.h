// The outcomes of a level that come from its files and names rather than
// from its bytes: the codes the file layer and the batch give, after the
// format's own, and what they carry. The report names every one of them.
#pragma once

#include <string>
#include <system_error>

#include "level/status.h"

namespace tqm {

constexpr ErrorCode aboveFormat(int k) { return static_cast<ErrorCode>(static_cast<int>(ErrorCode::kFirstAbove) + k); }

// The file cannot be opened, or is not a regular file.
inline constexpr ErrorCode kCannotOpen = aboveFormat(0);
// The converted level could not be written.
inline constexpr ErrorCode kCannotSave = aboveFormat(1);
// The output path holds another 1.24 level, which is kept.
inline constexpr ErrorCode kOutputIsLevel124 = aboveFormat(2);
// The file name is too short to cut an extension off it.
inline constexpr ErrorCode kNameTooShort = aboveFormat(3);
// The output path holds a file that is no level, which is kept.
inline constexpr ErrorCode kOutputIsNotLevel = aboveFormat(4);
// An earlier level of the batch has the same output path.
inline constexpr ErrorCode kOutputTaken = aboveFormat(5);
// One past the last code.
inline constexpr ErrorCode kEndOfCodes = aboveFormat(6);

// What became of the file at a level's output path, for a level that
// converted: written where there was none, replaced, or left as it was
// because it held this very conversion already. kUnknown where nothing was
// written (no output, or the answer of a step that does not write).
using OutputChange = OutputState;

// Reasons of the program's own, given as a system error is: a path that
// leads through a link below the folder the user named (a walk's file or
// folder, an output in the folder of outputs), where no link is followed;
// and the faults of a list of names (--files-from).
enum class PathFault { kLinkRefused = 1, kNulInName, kNameTooLong, kNotText, kClimbsOut };
inline const std::error_category& pathCategory() {
  static const class PathCategory final : public std::error_category {
   public:
    const char* name() const noexcept override { return "tqmconvert path"; }
    std::string message(int fault) const override {
      switch (static_cast<PathFault>(fault)) {
        case PathFault::kLinkRefused:
          return "is reached through a link, which is never followed below the folder named";
        case PathFault::kNulInName:
          return "holds a line with a NUL byte in it, which no name has (a list of NUL-ended names is read with -0)";
        case PathFault::kNameTooLong:
          return "holds a name longer than any path";
        case PathFault::kNotText:
          return "holds UTF-16 that is not text";
        case PathFault::kClimbsOut:
          return "names a folder above where the list was made (..), which the folder of outputs cannot mirror";
      }
      return "is refused";
    }
  } category;
  return category;
}
inline std::error_code pathFault(PathFault fault) { return {static_cast<int>(fault), pathCategory()}; }
inline std::error_code linkRefused() { return pathFault(PathFault::kLinkRefused); }

// `systemError` is the system's reason; none when the file exists but is
// not a regular file.
inline Status CannotOpen(std::error_code systemError) {
  return Status(kCannotOpen, Stage::kReading).setSystemError(systemError);
}
inline Status CannotSave(std::error_code systemError) {
  return Status(kCannotSave, Stage::kSaving).setSystemError(systemError);
}
// `theSource`: the output is the level's own file.
inline Status OutputIsLevel124(bool theSource = false) {
  return Status(kOutputIsLevel124, Stage::kSaving)
      .setOutput(theSource ? OutputState::kTheSource : OutputState::kUnknown);
}
inline Status NameTooShort() { return Status(kNameTooShort, Stage::kReading); }
inline Status OutputTaken() { return Status(kOutputTaken, Stage::kReading); }

// `version` is the version word of a level header of another version, or
// kNoVersion when the file is no level at all.
inline constexpr int kNoVersion = -1;
inline Status OutputIsNotLevel(int version) {
  return Status(kOutputIsNotLevel, Stage::kSaving).setVersion(static_cast<std::int16_t>(version));
}
// The version word of the file at the output path (kOutputIsNotLevel).
inline int otherVersionOf(const Status& status) {
  return status.code() == kOutputIsNotLevel ? status.version() : kNoVersion;
}

// A level that converted, with what became of its output.
inline Status Converted(OutputChange change) { return Status().setOutput(change); }
inline OutputChange outputChangeOf(const Status& status) {
  return status.ok() ? status.output() : OutputChange::kUnknown;
}

}  // namespace tqm
