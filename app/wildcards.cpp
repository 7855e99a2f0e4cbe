/*
 * Matches UTF-8 names against "*" and "?" patterns without case. It replaces each wildcard
 * argument with the matching names in its folder, sorted by nameBefore.
 */
#include "app/wildcards.h"

#include <algorithm>

#include "report/paths.h"

namespace tqm {
bool matchesWildcard(std::string_view pattern, std::string_view name) {
  // Greedy matching with one point to go back to: the last "*". Both are
  // read a character at a time, so that "?" stands for one character.
  std::size_t p = 0, n = 0, star = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    std::size_t nextP = p;
    std::size_t nextN = n;
    // Past the pattern's end, want is 0 and only a saved "*" can keep the match going.
    const char32_t want = p < pattern.size() ? nextCharacter(pattern, &nextP) : 0;
    const char32_t have = nextCharacter(name, &nextN);
    if (p < pattern.size() && want != '*' && (want == '?' || foldCase(want) == foldCase(have))) {
      p = nextP;
      n = nextN;
    } else if (p < pattern.size() && want == '*') {
      star = p;
      p = nextP;
      starName = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      nextCharacter(name, &starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> expandWildcards(const std::vector<std::string>& arguments, Env& env) {
  std::vector<std::string> expanded;
  for (const std::string& argument : arguments) {
    // The folder keeps its separator as typed; only the last part is a pattern.
    const std::string folder = argument.substr(0, fileNameStart(argument));
    const std::string pattern = argument.substr(folder.size());
    std::vector<FolderEntry> entries;
    // An argument without wildcards, or whose folder cannot be listed, is passed on unchanged.
    if (pattern.find_first_of("*?") == std::string::npos ||
        !env.listFolder(folder.empty() ? "." : folder, &entries).ok()) {
      expanded.push_back(argument);
      continue;
    }
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) {
      if (matchesWildcard(pattern, entry.name)) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return nameBefore(a, b); });
    // A pattern matching nothing stays as typed, so it still reaches the batch as a level name.
    if (names.empty()) expanded.push_back(argument);
    for (const std::string& name : names) expanded.push_back(folder + name);
  }
  return expanded;
}

}  // namespace tqm
