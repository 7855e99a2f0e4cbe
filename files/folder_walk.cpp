#include "files/folder_walk.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "report/output_names.h"
#include "report/paths.h"

namespace tqm {
namespace {

// One walk: the levels found, each with its path relative to the folder
// named, and what else it met.
struct Walk {
  Env& env;
  WalkedLevels* found;
  WalkNotes* notes;
  // The identity of a folder not to walk (outputs go there), or empty.
  std::string skipped;
  // The length of the folder named, in whose tree the walk is.
  std::size_t named = 0;

  void into(const std::string& folder, const std::string& relative) {
    std::vector<FolderEntry> entries;
    const Status status = env.listFolder(FilePath(folder, named), &entries);
    if (!status.ok()) {
      notes->unreadable.push_back({folder, status});
      return;
    }
    // In name order (nameBefore), each name's key made once, the keys of
    // the folder's names one after the other in one string.
    struct Named {
      std::size_t keyAt;
      std::size_t keyLength;
      const FolderEntry* entry;
    };
    std::u32string keys;
    std::size_t nameBytes = 0;
    for (const FolderEntry& entry : entries) nameBytes += entry.name.size();
    keys.reserve(nameBytes);
    std::vector<Named> order;
    order.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
      const std::size_t at = keys.size();
      appendNameOrderKey(entry.name, &keys);
      order.push_back({at, keys.size() - at, &entry});
    }
    const std::u32string_view allKeys = keys;
    std::sort(order.begin(), order.end(), [allKeys](const Named& a, const Named& b) {
      const std::u32string_view x = allKeys.substr(a.keyAt, a.keyLength);
      const std::u32string_view y = allKeys.substr(b.keyAt, b.keyLength);
      return x != y ? x < y : a.entry->name < b.entry->name;
    });
    for (const Named& sorted : order) {
      const FolderEntry& entry = *sorted.entry;
      std::string path = joinPath(folder, entry.name);
      std::string inside = relative.empty() ? entry.name : joinPath(relative, entry.name);
      if (entry.kind == FolderEntry::Kind::kFolder) {
        if (skipped.empty() || env.identity(path) != skipped) {
          into(path, inside);
        } else {
          notes->skippedOutputFolders.push_back(path);
        }
      } else if (entry.kind == FolderEntry::Kind::kLink) {
        notes->skippedLinks.push_back(path);
      } else if (entry.kind == FolderEntry::Kind::kFile && hasLevelExtension(entry.name)) {
        found->add(std::move(path), std::move(inside), named);
      }
    }
  }
};

}  // namespace

WalkedLevels collectLevels(const std::vector<std::string>& arguments, Env& env, WalkNotes* notes,
                           const std::string& notWalked) {
  WalkedLevels levels;
  Walk walk{env, &levels, notes, {}};
  if (!notWalked.empty() && env.kindOf(notWalked) == FolderEntry::Kind::kFolder) walk.skipped = env.identity(notWalked);
  for (const std::string& argument : arguments) {
    if (env.kindOf(argument) == FolderEntry::Kind::kFolder) {
      walk.named = argument.size();
      walk.into(argument, {});
    } else {
      levels.add(argument, argument.substr(fileNameStart(argument)));
    }
  }
  return levels;
}

}  // namespace tqm
