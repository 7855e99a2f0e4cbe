#include "files/folder_walk.h"

#include <algorithm>
#include <iterator>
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
  // Runs a folder's parts at once, until one folder was walked in parts.
  const RunTasks* runTasks = nullptr;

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
    if (runTasks != nullptr && *runTasks) {
      const std::size_t folders = static_cast<std::size_t>(std::count_if(order.begin(), order.end(), [](const Named& n) {
        return n.entry->kind == FolderEntry::Kind::kFolder;
      }));
      if (folders >= 2) {
        intoParts(folder, relative, order, folders);
        return;
      }
    }
    for (const Named& sorted : order) visit(folder, relative, *sorted.entry);
  }

  // The entry `entry` of `folder`: walked into, noted or found.
  void visit(const std::string& folder, const std::string& relative, const FolderEntry& entry) {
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

  // The entries `order` of `folder`, `folders` of them folders, in parts
  // of about as many folders each, each part walked by a walk of its own
  // (one at a time within it), then put together in order.
  template <typename Entries>
  void intoParts(const std::string& folder, const std::string& relative, const Entries& order, std::size_t folders) {
    constexpr std::size_t kParts = 16;
    const std::size_t parts = std::min(kParts, folders);
    struct Part {
      WalkedLevels found;
      WalkNotes notes;
      std::size_t from = 0;
      std::size_t to = 0;
    };
    std::vector<Part> split(parts);
    // Part p ends after its share of the folders.
    std::size_t seen = 0;
    std::size_t at = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      split[p].from = at;
      const std::size_t until = (p + 1) * folders / parts;
      while (at < order.size() && (seen < until || p + 1 == parts)) {
        if (order[at].entry->kind == FolderEntry::Kind::kFolder) ++seen;
        ++at;
      }
      split[p].to = at;
    }
    std::vector<std::function<void()>> tasks;
    tasks.reserve(parts);
    for (Part& part : split) {
      tasks.emplace_back([this, &part, &folder, &relative, &order] {
        Walk walk{env, &part.found, &part.notes, skipped, named, nullptr};
        for (std::size_t i = part.from; i < part.to; ++i) walk.visit(folder, relative, *order[i].entry);
      });
    }
    (*runTasks)(tasks);
    runTasks = nullptr;
    for (Part& part : split) {
      for (std::size_t i = 0; i < part.found.paths.size(); ++i) {
        found->add(std::move(part.found.paths[i]), std::move(part.found.relative[i]), part.found.named[i]);
      }
      const auto append = []<typename T>(std::vector<T>& to, std::vector<T>& from) {
        std::move(from.begin(), from.end(), std::back_inserter(to));
      };
      append(notes->unreadable, part.notes.unreadable);
      append(notes->skippedLinks, part.notes.skippedLinks);
      append(notes->skippedOutputFolders, part.notes.skippedOutputFolders);
    }
  }
};

}  // namespace

WalkedLevels collectLevels(const std::vector<std::string>& arguments, Env& env, WalkNotes* notes,
                           const std::string& notWalked, const RunTasks& runTasks) {
  WalkedLevels levels;
  Walk walk{env, &levels, notes, {}, 0, &runTasks};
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
