#include "report/paths.h"

namespace tqm {

std::size_t fileNameStart(std::string_view path) {
  // From the end, one character at a time, each compared with the few
  // separators (find_last_of calls memchr on the set for each character).
  const auto isSeparator = [](char c) {
    for (const char separator : kPathSeparators) {
      if (c == separator) return true;
    }
    return false;
  };
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return start;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined = folder;
  if (!folder.empty() && kPathSeparators.find(folder.back()) == std::string_view::npos) {
    // One separator in a path: on Windows the one the folder was written
    // with, where it was written with '/' alone.
    const bool slashesOnly = kPathSeparator != '/' && folder.find('/') != std::string_view::npos &&
                             folder.find(kPathSeparator) == std::string_view::npos;
    joined += slashesOnly ? '/' : kPathSeparator;
  }
  joined += name;
  return joined;
}

char32_t nextCharacter(std::string_view text, std::size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 1) {
    ++*at;
    return lead;
  }
  char32_t code = length == 0 ? 0 : lead & (0x7F >> length);
  bool valid = length != 0 && *at + length <= text.size();
  for (std::size_t i = 1; valid && i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[*at + i]);
    valid = (byte & 0xC0) == 0x80;
    code = (code << 6) | (byte & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are no characters.
  valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) &&
          !(code >= 0xD800 && code <= 0xDFFF);
  if (!valid) {
    ++*at;
    return 0xDC80 + (lead & 0x7F);
  }
  *at += length;
  return code;
}

char32_t foldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
    return c + 32;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  // Latin Extended-A and the Cyrillic supplements: capital and small
  // letters alternate, the capital first (with the few exceptions below).
  const bool evenCapital = (c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177) ||
                           (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F);
  if (evenCapital) return c | 1;
  const bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE);
  if (oddCapital && (c & 1) == 1) return c + 1;
  if (c == 0x178) return 0xFF;
  return c;
}

namespace {

// -1, 0 or 1 as `a` comes before, with or after `b` without letter case.
int compareWithoutCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = foldCase(nextCharacter(a, &i));
    const char32_t y = foldCase(nextCharacter(b, &j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool equalWithoutCase(std::string_view a, std::string_view b) { return compareWithoutCase(a, b) == 0; }

void appendNameOrderKey(std::string_view name, std::u32string* keys) {
  for (std::size_t at = 0; at < name.size();) keys->push_back(foldCase(nextCharacter(name, &at)));
}

std::u32string nameOrderKey(std::string_view name) {
  std::u32string key;
  key.reserve(name.size());
  appendNameOrderKey(name, &key);
  return key;
}

bool nameBefore(std::string_view a, std::string_view b) {
  const int order = compareWithoutCase(a, b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace tqm
