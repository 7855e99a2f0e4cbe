#include "report/suffix_rules.h"

namespace tqm {

bool isAllowedSuffix(std::string_view text) {
#ifdef _WIN32
  for (const char c : text) {
    if (c == '|' || (static_cast<unsigned char>(c) < 0x20)) return false;
  }
#endif
  return text.find_first_of(kForbiddenSuffixCharacters) == std::string_view::npos;
}

std::string_view withoutCutCharacter(std::string_view text) {
  // The last lead byte among the final three bytes, and how long its
  // character is.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
    if (byte < 0xC2 || byte > 0xF4 || length <= back) return text;
    return text.substr(0, text.size() - back);
  }
  return text;
}

}  // namespace tqm
