#include "level/status.h"

#include <utility>

namespace tqm {

Status Status::fileError(ErrorCode code, Stage stage, std::string path, std::error_code systemError) {
  Status status(code, stage);
  status.path_ = std::move(path);
  status.systemError_ = systemError;
  return status;
}

Status Status::CannotOpen(std::string path, std::error_code systemError) {
  return fileError(ErrorCode::kCannotOpen, Stage::kReading, std::move(path), systemError);
}

Status Status::NotVersion124(std::int16_t version) {
  Status status(ErrorCode::kNotVersion124, Stage::kReading);
  status.version_ = version;
  return status;
}

Status Status::Truncated() { return Status(ErrorCode::kTruncated, Stage::kReading); }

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

Status Status::CannotSave(std::string path, std::error_code systemError) {
  return fileError(ErrorCode::kCannotSave, Stage::kSaving, std::move(path), systemError);
}

Status Status::OutputIsLevel124(std::string path) {
  Status status(ErrorCode::kOutputIsLevel124, Stage::kSaving);
  status.path_ = std::move(path);
  return status;
}

}  // namespace tqm
