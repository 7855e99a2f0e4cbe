/*
 * Builds and reads the heads of the messages that carry a conversion to a fresh process and its
 * result back. Writer appends numbers, seven bits a byte, after room it keeps for the frame, and
 * framed() fills that room with the head's length. Reader reads the same numbers back in the same
 * order and fails for good once anything does not fit. ConversionWire writes and reads every field
 * of a Status, and answerRequest does the requested work inside the fresh process. Each encoder's
 * put calls must match its decoder's get calls exactly, field for field and in the same order.
 */
#include "batch/conversion_wire.h"

#include <limits>
#include <new>
#include <string_view>
#include <type_traits>

#include "level/level_check.h"

namespace tqm {

namespace {

// Each head starts with its tag, so a decoder refuses a reply read as a request, and a request
// read as a reply.
constexpr std::string_view kRequestTag = "tqm-request-1";
constexpr std::string_view kReplyTag = "tqm-reply-1";

// Numbers seven bits a byte, low bits first; signed ones zigzagged.
class Writer {
 public:
  // Keeps kFrameBytes bytes at the front, to be filled in by framed() once the head's length is
  // known.
  Writer() { bytes_.resize(kFrameBytes); }

  void number(std::uint64_t value) {
    // For example, 300 becomes 0xAC 0x02: its low seven bits 0x2C with the high bit set, then 300
    // >> 7 = 2.
    while (value >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(value));
  }
  void signedNumber(std::int64_t value) {
    // Zigzag: 0, -1, 1 and -2 become 0, 1, 2 and 3, so a small negative number still takes one
    // byte.
    const auto bits = static_cast<std::uint64_t>(value);
    number(value < 0 ? ~(bits << 1) : bits << 1);
  }
  void tag(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }

  // The head, its length in front.
  std::vector<std::uint8_t> framed() && {
    // The length leaves out the frame bytes and is written low byte first, so a head of 300 bytes
    // is framed as 2C 01 00 00, the order headLength reads back.
    const auto length = static_cast<std::uint32_t>(bytes_.size() - kFrameBytes);
    for (std::size_t i = 0; i < kFrameBytes; ++i) bytes_[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads what Writer wrote; once anything does not fit, every read fails.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool number(std::uint64_t* value) {
    *value = 0;
    // Shifts of 0 to 63 allow at most ten bytes; if a tenth byte still has its high bit set, the
    // read fails.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) return fail();
      const std::uint8_t byte = bytes_[at_++];
      *value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      // Returns ok_, not true, so a read after an earlier failure still reports failure.
      if ((byte & 0x80) == 0) return ok_;
    }
    return fail();
  }
  bool signedNumber(std::int64_t* value) {
    std::uint64_t bits = 0;
    if (!number(&bits)) return false;
    *value = (bits & 1) != 0 ? static_cast<std::int64_t>(~(bits >> 1)) : static_cast<std::int64_t>(bits >> 1);
    return ok_;
  }
  // A number of type T, refused when it does not fit one.
  template <typename T>
  bool get(T* value) {
    // An enum is read as its underlying type and checked only against that type's range, so
    // decodeRequestHead checks the range of FreshWork itself.
    if constexpr (std::is_enum_v<T>) {
      std::underlying_type_t<T> raw{};
      if (!get(&raw)) return false;
      *value = static_cast<T>(raw);
      return ok_;
    } else if constexpr (std::is_same_v<T, bool>) {
      std::uint64_t raw = 0;
      // Only 0 and 1 are taken as a bool; any other number fails the read.
      if (!number(&raw) || raw > 1) return fail();
      *value = raw == 1;
      return ok_;
    } else if constexpr (std::is_signed_v<T>) {
      std::int64_t raw = 0;
      // The range is checked after the zigzag is undone, so for example 2^31 fails when read into
      // a 32-bit int.
      if (!signedNumber(&raw) || raw < std::numeric_limits<T>::min() || raw > std::numeric_limits<T>::max()) {
        return fail();
      }
      *value = static_cast<T>(raw);
      return ok_;
    } else {
      std::uint64_t raw = 0;
      if (!number(&raw) || raw > std::numeric_limits<T>::max()) return fail();
      *value = static_cast<T>(raw);
      return ok_;
    }
  }
  // A count of things of at least one byte each: never more than are left.
  bool count(std::size_t* value) { return get(value) && (*value <= bytes_.size() - at_ || fail()); }
  bool tag(std::string_view text) {
    // Compares the raw bytes; when they differ it fails without moving at_.
    if (bytes_.size() - at_ < text.size() ||
        std::string_view(reinterpret_cast<const char*>(bytes_.data() + at_), text.size()) != text) {
      return fail();
    }
    at_ += text.size();
    return ok_;
  }
  // Bytes left over after the last field make the whole head fail.
  bool atEnd() const { return ok_ && at_ == bytes_.size(); }

 private:
  // The assignment yields false, so any caller can return it directly, and ok_ stays false for
  // every later read.
  bool fail() { return ok_ = false; }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Writes a value the way Reader::get reads it back: an enum as its underlying type, a signed
// number zigzagged, and anything else, bool and size_t among them, as a plain number.
template <typename T>
void put(Writer& out, T value) {
  if constexpr (std::is_enum_v<T>) {
    put(out, static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_signed_v<T>) {
    out.signedNumber(value);
  } else {
    out.number(value);
  }
}

void putSubstitutions(Writer& out, const std::vector<TileSubstitution>& substitutions) {
  put(out, substitutions.size());
  for (const TileSubstitution& s : substitutions) {
    put(out, s.from);
    put(out, s.to);
    put(out, s.references);
    put(out, s.needed);
  }
}

bool getSubstitutions(Reader& in, std::vector<TileSubstitution>* substitutions) {
  std::size_t count = 0;
  if (!in.count(&count)) return false;
  // Resizing is safe here because count() has kept the count no larger than the bytes left.
  substitutions->resize(count);
  for (TileSubstitution& s : *substitutions) {
    if (!in.get(&s.from) || !in.get(&s.to) || !in.get(&s.references) || !in.get(&s.needed)) return false;
  }
  return true;
}

template <typename T>
void putOptional(Writer& out, const std::optional<T>& value) {
  put(out, value.has_value());
  if (value) put(out, *value);
}

template <typename T>
bool getOptional(Reader& in, std::optional<T>* value) {
  bool present = false;
  if (!in.get(&present)) return false;
  // Cleared before reading, so a value sent as absent replaces whatever the optional held before.
  value->reset();
  if (!present) return true;
  T got{};
  if (!in.get(&got)) return false;
  *value = got;
  return true;
}

}  // namespace

// Every field of a Status, whose insides are its own.
class ConversionWire {
 public:
  // This field order is the order getStatus reads them in; a field added here must be added at the
  // same place there.
  static void putStatus(Writer& out, const Status& s) {
    put(out, s.code_);
    put(out, s.stage_);
    // The level format gives no system errors; one is kept by its number.
    put(out, s.systemError_.value());
    put(out, s.zlibError_);
    put(out, s.stream_);
    put(out, s.version_);
    put(out, s.size_);
    put(out, s.storedChecksum_);
    put(out, s.computedChecksum_);
    put(out, s.output_);
    put(out, s.layoutFault_.kind);
    put(out, s.layoutFault_.stream);
    put(out, s.layoutFault_.declared);
    put(out, s.layoutFault_.actual);
    const TileFault& tile = s.tileFault_;
    put(out, tile.ref);
    put(out, tile.tile);
    put(out, tile.index);
    put(out, tile.tileReferences);
    // Only the number of gaps is written; getStatus reads it back with count(), so it is bounded
    // by the bytes left.
    put(out, tile.gapTiles.size());
    for (const GapTile& gap : tile.gapTiles) {
      put(out, gap.tile);
      put(out, gap.references);
    }
    put(out, tile.gapStart);
    put(out, tile.upperStart);
    putSubstitutions(out, tile.mapFaults);
  }

  static bool getStatus(Reader& in, Status* s) {
    // The error number is read as an int, the type error_code::value() returns, so it goes through
    // the signed zigzag.
    int systemError = 0;
    if (!in.get(&s->code_) || !in.get(&s->stage_) || !in.get(&systemError) || !in.get(&s->zlibError_) ||
        !in.get(&s->stream_) || !in.get(&s->version_) || !in.get(&s->size_) || !in.get(&s->storedChecksum_) ||
        !in.get(&s->computedChecksum_) || !in.get(&s->output_) || !in.get(&s->layoutFault_.kind) ||
        !in.get(&s->layoutFault_.stream) || !in.get(&s->layoutFault_.declared) || !in.get(&s->layoutFault_.actual)) {
      return false;
    }
    // A zero leaves systemError_ untouched. Any other number is rebuilt in the generic category,
    // because the category itself is never sent.
    if (systemError != 0) s->systemError_ = std::error_code(systemError, std::generic_category());
    TileFault& tile = s->tileFault_;
    std::size_t gaps = 0;
    if (!in.get(&tile.ref) || !in.get(&tile.tile) || !in.get(&tile.index) || !in.get(&tile.tileReferences) ||
        !in.count(&gaps)) {
      return false;
    }
    tile.gapTiles.resize(gaps);
    for (GapTile& gap : tile.gapTiles) {
      if (!in.get(&gap.tile) || !in.get(&gap.references)) return false;
    }
    return in.get(&tile.gapStart) && in.get(&tile.upperStart) && getSubstitutions(in, &tile.mapFaults);
  }
};

std::optional<std::uint32_t> headLength(std::span<const std::uint8_t> frame) {
  // For example, the frame 00 00 10 00 gives 1 << 20, which is accepted, while 01 00 10 00 is
  // longer than kLongestHead and is refused before any buffer is sized from it.
  if (frame.size() != kFrameBytes) return std::nullopt;
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kFrameBytes; ++i) length |= static_cast<std::uint32_t>(frame[i]) << (8 * i);
  if (length > kLongestHead) return std::nullopt;
  return length;
}

std::vector<std::uint8_t> encodeRequestHead(const FreshRequest& request) {
  Writer out;
  out.tag(kRequestTag);
  // The level's bytes are not part of the head; only their count, levelSize, is sent in it.
  put(out, request.work);
  putSubstitutions(out, request.options.tileMap);
  put(out, request.levelSize);
  putOptional(out, request.outputSize);
  return std::move(out).framed();
}

bool decodeRequestHead(std::span<const std::uint8_t> head, FreshRequest* request) {
  Reader in(head);
  // Reading work only checks it fits a uint8_t, so it is also checked against the last FreshWork
  // value here.
  return in.tag(kRequestTag) && in.get(&request->work) && request->work <= FreshWork::kCheck &&
         getSubstitutions(in, &request->options.tileMap) && in.get(&request->levelSize) &&
         getOptional(in, &request->outputSize) && in.atEnd();
}

std::vector<std::uint8_t> encodeReplyHead(const Conversion& conversion) {
  Writer out;
  out.tag(kReplyTag);
  ConversionWire::putStatus(out, conversion.outcome);
  const LevelSummary& facts = conversion.facts;
  putOptional(out, facts.version);
  put(out, facts.fileSize);
  putOptional(out, facts.upperTileCount);
  putOptional(out, facts.distinctTiles);
  ConversionWire::putStatus(out, facts.outcome);
  putSubstitutions(out, conversion.substitutions);
  put(out, conversion.heldAlready);
  // Only the size of the 1.23 level is sent, read back into *levelSize, so the reader can take the
  // bytes that follow into a buffer of exactly that size.
  put(out, conversion.level123.size());
  return std::move(out).framed();
}

bool decodeReplyHead(std::span<const std::uint8_t> head, Conversion* conversion, std::uint64_t* levelSize) {
  Reader in(head);
  LevelSummary& facts = conversion->facts;
  return in.tag(kReplyTag) && ConversionWire::getStatus(in, &conversion->outcome) && getOptional(in, &facts.version) &&
         in.get(&facts.fileSize) && getOptional(in, &facts.upperTileCount) && getOptional(in, &facts.distinctTiles) &&
         ConversionWire::getStatus(in, &facts.outcome) && getSubstitutions(in, &conversion->substitutions) &&
         in.get(&conversion->heldAlready) && in.get(levelSize) && in.atEnd();
}

Conversion answerRequest(const FreshRequest& request, std::vector<std::uint8_t>&& level,
                         std::optional<std::span<const std::uint8_t>> output) {
  Conversion answer;
  try {
    switch (request.work) {
      case FreshWork::kConvert: {
        HeldCheck held;
        // The check holds a reference to the output's bytes, so it can only be used during
        // convertLevel below.
        if (output) held = [&](const UnpackedLevel123& unpacked) { return holdsConversion(*output, unpacked); };
        return convertLevel(std::move(level), request.options, ConversionOutput::kLevel, held);
      }
      case FreshWork::kDescribe:
        return convertLevel(std::move(level), request.options, ConversionOutput::kFactsOnly);
      case FreshWork::kCheck:
        // A check answers with its outcome alone; the facts, substitutions and level are left
        // empty.
        answer.outcome = checkLevelFile(level);
        return answer;
    }
  } catch (const std::bad_alloc&) {
    // Partial results are dropped; the answer carries only a memory failure at the reading stage,
    // whatever work was running.
    answer = Conversion{};
    answer.outcome = Status::OutOfMemory(Stage::kReading);
  }
  return answer;
}

}  // namespace tqm
