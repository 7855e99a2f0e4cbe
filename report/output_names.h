// Every answer about a level's output: where it goes for the answer given
// (nowhere, beside its source under a suffix, or in place), whether a name
// is a level file's, and whether a name is too short to name an output
// after it. The program, the batch, the walk and the page all ask here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tqm {

// Where converted levels go.
struct OutputNaming {
  enum class Place {
    kNowhere,  // a dry run without -s or -i: no output path is made or checked
    kBeside,   // NAME + suffix + .tqm beside the source
    kInPlace,  // the source's own path: the level replaces its source
  };
  Place place = Place::kNowhere;
  std::string suffix;  // for kBeside
  // For kBeside: the folder every output goes into (-o), under the level's
  // path relative to the folder it was found in, its name less its
  // extension plus the suffix and ".tqm", or its own name without a
  // suffix. Empty: beside the source.
  std::string folder;

  // From the answer to the question (or -s, -i): nothing is nowhere, an
  // empty answer is in place, any other is a suffix.
  static OutputNaming fromAnswer(const std::optional<std::string>& answer);
  // Every output in `folder`, with the suffix if there is one.
  static OutputNaming intoFolder(const std::string& folder, const std::optional<std::string>& suffix);

  // The output of the level at `sourcePath` (`relativePath` from the folder
  // it was found in, its file name when it was named itself); nothing when
  // it goes nowhere, or when its name is too short to name an output after.
  std::optional<std::string> outputFor(std::string_view sourcePath, std::string_view relativePath) const;
  // Whether the level should have an output and its name cannot give one.
  bool nameTooShort(std::string_view sourcePath, std::string_view relativePath) const;
};

// The source path less its last four characters (its extension, in any
// letter case), then the suffix, then ".tqm"; the output lands beside the
// source. Nothing when the source's file name is shorter than four
// characters: cutting four would eat into its directory.
std::optional<std::string> makeOutputPath(std::string_view sourcePath, std::string_view suffix);

// Where a level named in a list (--files-from) goes below the folder of
// outputs: the name as listed, its folders kept (as rsync keeps them), an
// absolute name at its full path (a drive's letter as a folder); nothing
// for a name that climbs out with "..".
std::optional<std::string> listedRelativePath(std::string_view name);

// Whether `name` is a level file's name: it ends in ".tqm", in any letter
// case.
bool hasLevelExtension(std::string_view name);

}  // namespace tqm
