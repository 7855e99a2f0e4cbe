/*
 * Builds each failing Status. Every factory sets the code and the stage the failure belongs to,
 * then fills only the detail fields that code uses. The rest stay at their defaults.
 */
#include "level/status.h"

namespace tqm {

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

// Shared by Uncompress and Compress. Their stages differ, kUnpacking for inflating and kRewriting
// for deflating, while the stream and zlib's result are stored alike.
Status Status::zlibFailure(ErrorCode code, Stage stage, int stream, int zlibError) {
  Status status(code, stage);
  status.stream_ = stream;
  status.zlibError_ = zlibError;
  return status;
}

Status Status::Uncompress(int stream, int zlibError) {
  return zlibFailure(ErrorCode::kUncompress, Stage::kUnpacking, stream, zlibError);
}

Status Status::TileWithoutNumber(const TileFault& fault) {
  Status status(ErrorCode::kTileWithoutNumber, Stage::kRewriting);
  status.tileFault_ = fault;
  return status;
}

Status Status::Compress(int stream, int zlibError) {
  return zlibFailure(ErrorCode::kCompress, Stage::kRewriting, stream, zlibError);
}

Status Status::TooLarge(std::uint64_t size) {
  Status status(ErrorCode::kTooLarge, Stage::kRewriting);
  status.size_ = size;
  return status;
}

// Carries no detail beyond the stage, which tells how far the level got before an allocation
// failed.
Status Status::OutOfMemory(Stage stage) { return Status(ErrorCode::kOutOfMemory, stage); }

Status Status::ChecksumMismatch(std::uint32_t stored, std::uint32_t computed) {
  Status status(ErrorCode::kChecksumMismatch, Stage::kReading);
  status.storedChecksum_ = stored;
  status.computedChecksum_ = computed;
  return status;
}

// The fault is copied whole, so its kind selects which of stream, declared and actual a reader
// uses.
Status Status::LayoutMismatch(const LayoutFault& fault) {
  Status status(ErrorCode::kLayoutMismatch, Stage::kReading);
  status.layoutFault_ = fault;
  return status;
}

}  // namespace tqm
