/*
 * A suffix is allowed only without any kForbiddenSuffixCharacters.
 */
#include "app/suffix_rules.h"

namespace tqm {

bool isAllowedSuffix(std::string_view text) {
  return text.find_first_of(kForbiddenSuffixCharacters) == std::string_view::npos;
}

}  // namespace tqm
