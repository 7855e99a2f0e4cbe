// A file system in memory for the tests of what lies on the file seam:
// folders and their entries, folders that cannot be read, and no file that
// can be opened. Tests override what their fault needs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/env.h"
#include "report/outcome_codes.h"

namespace tqm::test {

class MemoryEnv : public Env {
 public:
  // Each folder's entries, in the order the folder lists them.
  std::map<std::string, std::vector<FolderEntry>> folders;
  // Folders that exist but fail to list, with the failure.
  std::map<std::string, Status> unreadable;

  Status openReadable(const FilePath&, std::unique_ptr<ReadableFile>*) override { return CannotOpen({}); }
  std::optional<FileStamp> stampOf(const std::string&) override { return std::nullopt; }
  std::string identity(const std::string& path) override { return path; }
  Status inspectOutput(const FilePath&, OutputTarget*) override { return Status::OK(); }
  Status replaceFile(const FilePath&, std::span<const std::uint8_t>, const OutputRule&, PreparedReplacement*,
                     std::uint32_t, PlacingStep*) override {
    return Status::OK();
  }
  Status listFolder(const FilePath& folder, std::vector<FolderEntry>* entries) override {
    const std::string& path = folder.text;
    if (const auto refused = unreadable.find(path); refused != unreadable.end()) return refused->second;
    const auto found = folders.find(path);
    if (found == folders.end()) return CannotOpen({});
    *entries = found->second;
    return Status::OK();
  }
  FolderEntry::Kind kindOf(const std::string& path) override {
    return folders.contains(path) || unreadable.contains(path) ? FolderEntry::Kind::kFolder : FolderEntry::Kind::kFile;
  }
};

}  // namespace tqm::test
