/*
 * Creates a directory with a random name under the system's temporary folder, retrying if the name
 * is taken. On destruction it adds back owner permissions on every directory inside, then removes
 * it all, without ever throwing. entries lists only the top level, sorted.
 */
#include "tools/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace tqm::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  // Names take the form tqmtest.N, with N a random number below 10^9.
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("tqmtest." + std::to_string(random() % 1000000000));
    // create_directory returns false when the name already exists, which leads to another name, up
    // to 100 tries. Other failures throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission that a test took away, then remove it all.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // Directories a test made read-only would block remove_all. All calls here take error_code, so
    // the destructor does not throw.
    if (entry.is_directory(ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  // Sorts by plain string comparison. An unreadable directory throws here, unlike in the
  // destructor.
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tqm::test
