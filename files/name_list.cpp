#include "files/name_list.h"

#include <array>
#include <memory>

#include "report/outcome_codes.h"

namespace tqm {
namespace {

// The longest name a list may hold: the longest path the system takes (in
// UTF-8 bytes), so that a stream that never ends a line is not read whole.
#ifdef _WIN32
constexpr std::size_t kLongestName = 32767 * 3;
#else
constexpr std::size_t kLongestName = 4096;
#endif

// How the list's bytes are text, from its byte-order mark.
enum class Encoding { kUtf8, kUtf16Little, kUtf16Big };

// Splits a list's text into names as its bytes arrive.
class ListReader {
 public:
  ListReader(bool nulSeparated, std::vector<std::string>* names) : nulSeparated_(nulSeparated), names_(names) {}

  Status take(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
      if (!started_) {
        Status status = start(byte);
        if (!status.ok()) return status;
        continue;
      }
      if (encoding_ == Encoding::kUtf8) {
        Status status = character(static_cast<char>(byte));
        if (!status.ok()) return status;
        continue;
      }
      pending_[pendingCount_++] = byte;
      if (pendingCount_ < 2) continue;
      pendingCount_ = 0;
      const auto unit = static_cast<char16_t>(encoding_ == Encoding::kUtf16Little ? pending_[0] | (pending_[1] << 8)
                                                                                  : (pending_[0] << 8) | pending_[1]);
      Status status = utf16Unit(unit);
      if (!status.ok()) return status;
    }
    return Status::OK();
  }

  Status end() {
    if (!started_) {
      // Fewer bytes than a mark: plain text.
      started_ = true;
      const std::array<std::uint8_t, 3> held = head_;
      const std::size_t count = headCount_;
      Status status = take(std::span(held.data(), count));
      if (!status.ok()) return status;
    }
    if (pendingCount_ != 0 || highSurrogate_ != 0) return CannotOpen(pathFault(PathFault::kNotText));
    finishName();
    return Status::OK();
  }

 private:
  // The first bytes: a byte-order mark says the encoding (and is no part of
  // the first name); without one the list is UTF-8.
  Status start(std::uint8_t byte) {
    head_[headCount_++] = byte;
    const bool utf8Mark =
        head_[0] == 0xEF && (headCount_ < 2 || head_[1] == 0xBB) && (headCount_ < 3 || head_[2] == 0xBF);
    if (headCount_ == 2 && head_[0] == 0xFF && head_[1] == 0xFE) return begin(Encoding::kUtf16Little, 0);
    if (headCount_ == 2 && head_[0] == 0xFE && head_[1] == 0xFF) return begin(Encoding::kUtf16Big, 0);
    if (utf8Mark && headCount_ == 3) return begin(Encoding::kUtf8, 0);
    if (utf8Mark || (headCount_ == 1 && (byte == 0xFF || byte == 0xFE))) return Status::OK();
    return begin(Encoding::kUtf8, headCount_);
  }

  // Starts the list in `encoding`, with the last `replay` bytes seen as its
  // first text.
  Status begin(Encoding encoding, std::size_t replay) {
    started_ = true;
    encoding_ = encoding;
    const std::array<std::uint8_t, 3> held = head_;
    return take(std::span(held.data(), replay));
  }

  Status utf16Unit(char16_t unit) {
    std::uint32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (highSurrogate_ != 0) return CannotOpen(pathFault(PathFault::kNotText));
      highSurrogate_ = unit;
      return Status::OK();
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_ == 0) return CannotOpen(pathFault(PathFault::kNotText));
      code = 0x10000 + ((highSurrogate_ - 0xD800u) << 10) + (unit - 0xDC00u);
      highSurrogate_ = 0;
    } else if (highSurrogate_ != 0) {
      return CannotOpen(pathFault(PathFault::kNotText));
    }
    // The code point in UTF-8.
    std::array<char, 4> text{};
    std::size_t length = 0;
    if (code < 0x80) {
      text[length++] = static_cast<char>(code);
    } else if (code < 0x800) {
      text[length++] = static_cast<char>(0xC0 | (code >> 6));
      text[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text[length++] = static_cast<char>(0xE0 | (code >> 12));
      text[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text[length++] = static_cast<char>(0xF0 | (code >> 18));
      text[length++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text[length++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text[length++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    for (std::size_t i = 0; i < length; ++i) {
      Status status = character(text[i]);
      if (!status.ok()) return status;
    }
    return Status::OK();
  }

  Status character(char c) {
    if (c == (nulSeparated_ ? '\0' : '\n')) {
      finishName();
      return Status::OK();
    }
    // Without -0 a NUL would cut the name short: another file, or the
    // source itself as an output.
    if (c == '\0') return CannotOpen(pathFault(PathFault::kNulInName));
    if (name_.size() >= kLongestName + 1) return CannotOpen(pathFault(PathFault::kNameTooLong));
    name_.push_back(c);
    return Status::OK();
  }

  void finishName() {
    if (!nulSeparated_ && name_.ends_with('\r')) name_.pop_back();
    if (!name_.empty()) names_->push_back(std::move(name_));
    name_.clear();
  }

  const bool nulSeparated_;
  std::vector<std::string>* names_;
  bool started_ = false;
  Encoding encoding_ = Encoding::kUtf8;
  std::array<std::uint8_t, 3> head_{};
  std::size_t headCount_ = 0;
  std::array<std::uint8_t, 2> pending_{};
  std::size_t pendingCount_ = 0;
  char16_t highSurrogate_ = 0;
  std::string name_;
};

}  // namespace

Status readNameList(Env& env, const std::string& path, bool nulSeparated, std::vector<std::string>* names) {
  std::unique_ptr<ReadableFile> file;
  Status status = path == "-" ? env.openStandardInput(&file) : env.openStream(path, &file);
  if (!status.ok()) return status;
  ListReader reader(nulSeparated, names);
  std::vector<std::uint8_t> piece(1 << 16);
  for (;;) {
    std::size_t got = 0;
    status = file->read(piece.data(), piece.size(), &got);
    if (!status.ok()) return status;
    status = reader.take(std::span(piece.data(), got));
    if (!status.ok()) return status;
    if (got < piece.size()) return reader.end();
  }
}

}  // namespace tqm
