#include "files/folder_walk.h"

#include <algorithm>
#include <string_view>

namespace tqm {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr std::string_view kSeparators = "\\/:";
#else
constexpr char kSeparator = '/';
constexpr std::string_view kSeparators = "/";
#endif

bool isLevelName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == ".tqm";
}

std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && kSeparators.find(folder.back()) != std::string_view::npos) return folder + name;
  return folder + kSeparator + name;
}

void walk(const std::string& folder, Env& env, std::vector<std::string>* levels, WalkNotes* notes) {
  std::vector<FolderEntry> entries;
  const Status status = env.listFolder(folder, &entries);
  if (!status.ok()) {
    notes->unreadable.push_back({folder, status});
    return;
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    if (entry.kind == FolderEntry::Kind::kFolder) {
      walk(join(folder, entry.name), env, levels, notes);
    } else if (entry.kind == FolderEntry::Kind::kLink) {
      notes->skippedLinks.push_back(join(folder, entry.name));
    } else if (entry.kind == FolderEntry::Kind::kFile && isLevelName(entry.name)) {
      levels->push_back(join(folder, entry.name));
    }
  }
}

}  // namespace

std::vector<std::string> collectLevels(const std::vector<std::string>& arguments, Env& env, WalkNotes* notes) {
  std::vector<std::string> levels;
  for (const std::string& argument : arguments) {
    if (env.kindOf(argument) == FolderEntry::Kind::kFolder) {
      walk(argument, env, &levels, notes);
    } else {
      levels.push_back(argument);
    }
  }
  return levels;
}

}  // namespace tqm
