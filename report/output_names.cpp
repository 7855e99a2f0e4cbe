/*
 * Turns the chosen output placement into a path for each level. fromAnswer and intoFolder build an
 * OutputNaming, and outputFor then picks the path by its place. Suffixed names come from
 * makeOutputPath, which cuts the source's last four characters. nameTooShort asks outputFor again,
 * and listedRelativePath tidies a listed name for use under the folder of outputs.
 */
#include "report/output_names.h"

#include "report/paths.h"

namespace tqm {
namespace {

constexpr std::string_view kExtension = ".tqm";

}  // namespace

OutputNaming OutputNaming::fromAnswer(const std::optional<std::string>& answer) {
  if (!answer) return {};
  if (answer->empty()) return {Place::kInPlace, {}, {}};
  return {Place::kBeside, *answer, {}};
}

OutputNaming OutputNaming::intoFolder(const std::string& folder, const std::optional<std::string>& suffix) {
  return {Place::kBeside, suffix.value_or(""), folder};
}

std::optional<std::string> OutputNaming::outputFor(std::string_view sourcePath, std::string_view relativePath) const {
  switch (place) {
    case Place::kNowhere:
      return std::nullopt;
    case Place::kInPlace:
      return std::string(sourcePath);
    case Place::kBeside:
      // Beside the source, "castle.tqm" with suffix "_new" gives "castle_new.tqm".
      if (folder.empty()) return makeOutputPath(sourcePath, suffix);
      if (suffix.empty()) return joinPath(folder, relativePath);
      if (const std::optional<std::string> name = makeOutputPath(relativePath, suffix)) return joinPath(folder, *name);
      return std::nullopt;
  }
  return std::nullopt;
}

// Only kBeside counts, since kNowhere gives no path by design.
bool OutputNaming::nameTooShort(std::string_view sourcePath, std::string_view relativePath) const {
  return place == Place::kBeside && !outputFor(sourcePath, relativePath);
}

std::optional<std::string> makeOutputPath(std::string_view sourcePath, std::string_view suffix) {
  // Only the file name after its folders is measured, so "a/b.q" gives nothing rather than cutting
  // into "a/". The ending itself is not checked.
  if (sourcePath.size() - fileNameStart(sourcePath) < kExtension.size()) return std::nullopt;
  std::string output;
  output.reserve(sourcePath.size() + suffix.size());
  output += sourcePath.substr(0, sourcePath.size() - kExtension.size());
  output += suffix;
  output += kExtension;
  return output;
}

std::optional<std::string> listedRelativePath(std::string_view name) {
  std::string relative;
  std::size_t at = 0;
  while (at < name.size()) {
    std::size_t end = name.find_first_of(kPathSeparators, at);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(at, end - at);
    // One ".." refuses the whole name. Empty and "." parts are dropped, so "/x/./y" gives "x" and
    // "y" joined by kPathSeparator.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!relative.empty()) relative += kPathSeparator;
      relative += part;
    }
    at = end + 1;
  }
  return relative;
}

bool hasLevelExtension(std::string_view name) {
  return name.size() >= kExtension.size() && equalWithoutCase(name.substr(name.size() - kExtension.size()), kExtension);
}

}  // namespace tqm
