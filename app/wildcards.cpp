#include "app/wildcards.h"

#include <algorithm>

namespace tqm {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Name order as Windows lists names: letters without case, then as stored.
bool nameOrder(const std::string& a, const std::string& b) {
  const auto byUpper = [](char x, char y) { return upper(x) < upper(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byUpper)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byUpper)) return false;
  return a < b;
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  // Greedy matching with one point to go back to: the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starName = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++starName;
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
    const std::size_t separator = argument.find_last_of("\\/:");
    const std::string folder = separator == std::string::npos ? "" : argument.substr(0, separator + 1);
    const std::string pattern = argument.substr(folder.size());
    std::vector<FolderEntry> entries;
    if (pattern.find_first_of("*?") == std::string::npos ||
        !env.listFolder(folder.empty() ? "." : folder, &entries).ok()) {
      expanded.push_back(argument);
      continue;
    }
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) {
      if (matchesWildcard(pattern, entry.name)) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end(), nameOrder);
    if (names.empty()) expanded.push_back(argument);
    for (const std::string& name : names) expanded.push_back(folder + name);
  }
  return expanded;
}

}  // namespace tqm
