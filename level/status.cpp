#include "level/status.h"

#include <zlib.h>

#include <cerrno>


namespace tqm {

bool Status::isResourceShortage() const {
  switch (code_) {
    case ErrorCode::kOutOfMemory: return true;
    case ErrorCode::kUncompress:
    case ErrorCode::kCompress: return zlibError_ == Z_MEM_ERROR;
    case ErrorCode::kCannotSave:
      // Other levels' files, written ahead, may hold the room.
      if (systemError_ == std::errc::no_space_on_device) return true;
#if defined(EDQUOT) && !defined(_WIN32)
      // No std::errc names it, so the system's number is compared.
      if (systemError_.value() == EDQUOT && (systemError_.category() == std::system_category() ||
                                             systemError_.category() == std::generic_category())) {
        return true;
      }
#endif
      [[fallthrough]];
    case ErrorCode::kCannotOpen:
      return systemError_ == std::errc::too_many_files_open ||
             systemError_ == std::errc::too_many_files_open_in_system ||
             systemError_ == std::errc::not_enough_memory || systemError_ == std::errc::no_buffer_space;
    default: return false;
  }
}

Status Status::fileError(ErrorCode code, Stage stage, std::error_code systemError) {
  Status status(code, stage);
  status.systemError_ = systemError;
  return status;
}

Status Status::CannotOpen(std::error_code systemError) {
  return fileError(ErrorCode::kCannotOpen, Stage::kReading, systemError);
}

Status Status::NotVersion124(std::int16_t version) {
  Status status(ErrorCode::kNotVersion124, Stage::kReading);
  status.version_ = version;
  return status;
}

Status Status::Truncated(std::uint64_t length) {
  Status status(ErrorCode::kTruncated, Stage::kReading);
  status.size_ = length;
  return status;
}

Status Status::Uncompress(int stream, int zlibError) {
  Status status(ErrorCode::kUncompress, Stage::kUnpacking);
  status.stream_ = stream;
  status.zlibError_ = zlibError;
  return status;
}

Status Status::TileWithoutNumber(const TileFault& fault) {
  Status status(ErrorCode::kTileWithoutNumber, Stage::kRewriting);
  status.tileFault_ = fault;
  return status;
}

Status Status::Compress(int stream, int zlibError) {
  Status status(ErrorCode::kCompress, Stage::kRewriting);
  status.stream_ = stream;
  status.zlibError_ = zlibError;
  return status;
}

Status Status::TooLarge(std::uint64_t size) {
  Status status(ErrorCode::kTooLarge, Stage::kRewriting);
  status.size_ = size;
  return status;
}

Status Status::OutOfMemory(Stage stage) { return Status(ErrorCode::kOutOfMemory, stage); }

Status Status::CannotSave(std::error_code systemError) {
  return fileError(ErrorCode::kCannotSave, Stage::kSaving, systemError);
}

Status Status::OutputIsLevel124() { return Status(ErrorCode::kOutputIsLevel124, Stage::kSaving); }

Status Status::NameTooShort() { return Status(ErrorCode::kNameTooShort, Stage::kReading); }

Status Status::OutputIsNotLevel(int version) {
  Status status(ErrorCode::kOutputIsNotLevel, Stage::kSaving);
  status.otherVersion_ = version;
  return status;
}

Status Status::OutputTaken() { return Status(ErrorCode::kOutputTaken, Stage::kReading); }

Status Status::ChecksumMismatch(std::uint32_t stored, std::uint32_t computed) {
  Status status(ErrorCode::kChecksumMismatch, Stage::kReading);
  status.size_ = std::uint64_t{stored} << 32 | computed;
  return status;
}

Status Status::Done(OutputChange change) {
  Status status;
  status.outputChange_ = change;
  return status;
}

}  // namespace tqm
