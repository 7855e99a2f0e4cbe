// The changing part of a temporary file's name: the file layer writes a
// replacement under a hidden name beside its output, ".NAME.TAG", and tries
// another tag when one is taken.
#pragma once

#include <string>
#include <string_view>

namespace tqm {

// Six characters from `letters` for a temporary file's name, which no other
// thread or process of this program picks at the same moment.
std::string temporaryTag(std::string_view letters);

}  // namespace tqm
