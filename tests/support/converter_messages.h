// The converter's messages, as the tests that run it expect them.
#pragma once

#include <cstdlib>
#include <string>

namespace tqm::test {

inline const std::string kPrompt =
    "Enter the the text you want appended to the filename of the\n"
    "conversions and press enter. (max 16 characters)\n"
    "If nothing is entered, the source files will be overwritten.\n";
inline const std::string kOverwrite = "Files will be overwritten.\n";
inline const std::string kConverted = "Converting...\nConversion successful!\n";

inline std::string loading(const std::string& path) { return "\nLoading " + path + "\n"; }

// The words the program under test gives for a missing file: the POSIX
// system's, or the Windows program's own (Windows' message table, as wine,
// where the Windows tests run, words it).
inline std::string missingFileWords() {
  return std::getenv("TQM_WINDOWS_EXE") != nullptr ? "File not found." : "No such file or directory";
}

}  // namespace tqm::test
