/*
 * Builds the output path by cutting four bytes off the source and appending the suffix and ".tqm":
 * "dir/lvl.TQM" with "_old" gives "dir/lvl_old.tqm".
 */
#include "app/output_path.h"

namespace tqm {
namespace {

constexpr std::size_t kExtensionLength = 4;

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\:";
#else
constexpr std::string_view kSeparators = "/";
#endif

std::string_view fileNameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::optional<std::string> makeOutputPath(std::string_view sourcePath, std::string_view suffix) {
  // Only the file name is measured: "dir/abc" has three bytes, so no path is made.
  if (fileNameOf(sourcePath).size() < kExtensionLength) return std::nullopt;
  std::string output(sourcePath.substr(0, sourcePath.size() - kExtensionLength));
  output += suffix;
  output += ".tqm";
  return output;
}

}  // namespace tqm
