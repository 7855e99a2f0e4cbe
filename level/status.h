// The outcome of every step of reading, converting and writing a level: OK,
// or what went wrong with the detail a user needs to act on it. The library
// never prints; the program turns a Status into its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace tqm {

// The format's codes. The layers above add theirs after kFirstAbove
// (report/outcome_codes.h: files that cannot be read or written, outputs
// that are kept), so that one Status carries every outcome of a level.
enum class ErrorCode : std::uint8_t {
  kOk,
  kNotVersion124,      // the header's version is not 515
  kTruncated,          // the file is shorter than its header and packed sizes claim
  kUncompress,         // stream 1 or 3 does not inflate to what the header declares
  kTileWithoutNumber,  // a tile reference has no 1.23 number
  kCompress,           // deflating a rewritten stream failed
  kTooLarge,           // the converted level does not fit the 32-bit file size
  kOutOfMemory,
  kChecksumMismatch,  // the stored checksum is not the CRC-32 of the packed streams
  kLayoutMismatch,    // the file's bytes are not laid out as its header says (a check)
  kFirstAbove,        // the first code of the layers above
};

// How far a level got before the failure: the program says "Converting..."
// for a level whose streams were unpacked.
enum class Stage { kReading, kUnpacking, kRewriting, kSaving };

// A tile that has no 1.23 number, and how many references use it.
struct GapTile {
  int tile = 0;
  std::size_t references = 0;
  bool operator==(const GapTile&) const = default;
};

// A tile drawn as another (--map FROM=TO): every reference to `from` is
// converted as if it were `to`, its flag bits kept; with how many of a
// level's references it drew.
struct TileSubstitution {
  int from = 0;
  int to = 0;
  std::size_t references = 0;
  // FROM has no 1.23 number in the level: it converts thanks to the map.
  bool needed = false;
  bool operator==(const TileSubstitution&) const = default;
};

// The tile references that have no 1.23 number: the first of them, and
// every such tile the level uses.
struct TileFault {
  std::int16_t ref = 0;            // the first such reference as stored
  int tile = 0;                    // its tile number (the low 12 bits)
  std::size_t index = 0;           // its place among the stream's references
  std::size_t tileReferences = 0;  // how many references use that tile
  std::vector<GapTile> gapTiles;   // every tile in the gap, in tile order
  // The range the level may use in 1.23: tiles below `gapStart`, and the
  // upper group from `upperStart` to 4095 (1024 - and 4096 - the upper tile
  // count).
  int gapStart = 0;
  int upperStart = 0;
  // The map's entries that draw a tile the level uses as one in its gap,
  // with their references: the level is refused for them.
  std::vector<TileSubstitution> mapFaults;
};

// Where a level file's bytes are not laid out as its header says: found by
// a check (-t), while a conversion loads such a level as it is.
struct LayoutFault {
  enum class Kind {
    kStoredFileSize,      // the stored file size is not the file's length
    kBytesAfterStreams,   // bytes follow the fourth stream
    kBytesAfterStreamEnd  // a stream's zlib data ends before its packed size
  } kind = Kind::kStoredFileSize;
  int stream = 0;              // kBytesAfterStreamEnd: the stream, 1 to 4
  std::uint64_t declared = 0;  // the stored size, or the stream's packed size
  std::uint64_t actual = 0;    // the file's length, the bytes after the streams, or the packed bytes zlib used
};

// What a level's output is, or what became of it, where a layer that
// writes says so: written where there was none, replaced, left as it was
// because it held this very conversion already, or the level's own file.
enum class OutputState : std::uint8_t { kUnknown, kNew, kReplaced, kUpToDate, kTheSource };

class Status {
 public:
  Status() = default;  // OK
  // A failure with a code of a layer above, which adds its details with
  // the setters below.
  Status(ErrorCode code, Stage stage) : code_(code), stage_(stage) {}

  static Status OK() { return {}; }
  static Status NotVersion124(std::int16_t version);
  // `length`: how many bytes the file holds, when it is shorter than a
  // level header (no level file at all); kWholeHeader otherwise.
  static Status Truncated(std::uint64_t length = kWholeHeader);
  static constexpr std::uint64_t kWholeHeader = static_cast<std::uint64_t>(-1);
  // `zlibError` is zlib's result code, or Z_OK when zlib had nothing to say
  // against the data but its length does not fit the declared size.
  static Status Uncompress(int stream, int zlibError);
  static Status TileWithoutNumber(const TileFault& fault);
  static Status Compress(int stream, int zlibError);
  static Status TooLarge(std::uint64_t size);
  static Status OutOfMemory(Stage stage);
  // The checksum the header holds, and the CRC-32 of the packed streams.
  static Status ChecksumMismatch(std::uint32_t stored, std::uint32_t computed);
  static Status LayoutMismatch(const LayoutFault& fault);

  // The system's reason for a failure.
  Status& setSystemError(std::error_code systemError) {
    systemError_ = systemError;
    return *this;
  }
  // The version word of a file of another version (a layer above's
  // outcome: the file at an output path).
  Status& setVersion(std::int16_t version) {
    version_ = version;
    return *this;
  }
  // What the level's output is, or what became of it.
  Status& setOutput(OutputState output) {
    output_ = output;
    return *this;
  }

  bool ok() const { return code_ == ErrorCode::kOk; }
  ErrorCode code() const { return code_; }
  Stage stage() const { return stage_; }
  const std::error_code& systemError() const { return systemError_; }
  int zlibError() const { return zlibError_; }
  // 1 or 3: the stream that failed to inflate or deflate.
  int stream() const { return stream_; }
  std::int16_t version() const { return version_; }
  std::uint64_t size() const { return size_; }
  const TileFault& tileFault() const { return tileFault_; }
  const LayoutFault& layoutFault() const { return layoutFault_; }
  // kChecksumMismatch: the stored checksum and the computed one.
  std::uint32_t storedChecksum() const { return storedChecksum_; }
  std::uint32_t computedChecksum() const { return computedChecksum_; }
  OutputState output() const { return output_; }

 private:
  // Sends a Status to another process and back (batch/conversion_wire).
  friend class ConversionWire;

  static Status zlibFailure(ErrorCode code, Stage stage, int stream, int zlibError);

  ErrorCode code_ = ErrorCode::kOk;
  Stage stage_ = Stage::kSaving;
  std::error_code systemError_;
  int zlibError_ = 0;
  int stream_ = 0;
  std::int16_t version_ = 0;
  std::uint64_t size_ = 0;
  std::uint32_t storedChecksum_ = 0;
  std::uint32_t computedChecksum_ = 0;
  OutputState output_ = OutputState::kUnknown;
  LayoutFault layoutFault_;
  TileFault tileFault_;
};

}  // namespace tqm
