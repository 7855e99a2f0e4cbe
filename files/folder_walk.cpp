#include "files/folder_walk.h"

#include <algorithm>
#include <string_view>

#include "report/paths.h"
#include "report/output_names.h"

namespace tqm {
namespace {

void walk(const std::string& folder, Env& env, std::vector<std::string>* levels, WalkNotes* notes) {
  std::vector<FolderEntry> entries;
  const Status status = env.listFolder(folder, &entries);
  if (!status.ok()) {
    notes->unreadable.push_back({folder, status});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return nameBefore(a.name, b.name); });
  for (const FolderEntry& entry : entries) {
    if (entry.kind == FolderEntry::Kind::kFolder) {
      walk(joinPath(folder, entry.name), env, levels, notes);
    } else if (entry.kind == FolderEntry::Kind::kLink) {
      notes->skippedLinks.push_back(joinPath(folder, entry.name));
    } else if (entry.kind == FolderEntry::Kind::kFile && hasLevelExtension(entry.name)) {
      levels->push_back(joinPath(folder, entry.name));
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
