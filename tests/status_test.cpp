#include "level/status.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace tqm {
namespace {

// A failure that another moment may not have (memory, descriptors, room on
// the disk for an output) is tried again alone; a property of the level or
// of its files is not.
TEST(StatusTest, OnlyWantOfAResourceIsAShortage) {
  // As the Windows file layer words them; the POSIX one uses the system's
  // category, below.
  const auto system = [](int error) { return std::error_code(error, std::generic_category()); };
  struct Case {
    std::string name;
    Status status;
    bool shortage;
  };
  std::vector<Case> cases = {
      {"no memory", Status::OutOfMemory(Stage::kReading), true},
      {"zlib without memory", Status::Uncompress(1, Z_MEM_ERROR), true},
      {"damaged stream", Status::Uncompress(1, Z_DATA_ERROR), false},
      {"open: no descriptor", Status::CannotOpen(system(EMFILE)), true},
      {"open: no such file", Status::CannotOpen(system(ENOENT)), false},
      {"save: no descriptor", Status::CannotSave(system(ENFILE)), true},
      {"save: disk full", Status::CannotSave(system(ENOSPC)), true},
      {"save: no permission", Status::CannotSave(system(EACCES)), false},
      {"save: file too large", Status::CannotSave(system(EFBIG)), false},
      {"not 1.24", Status::NotVersion124(514), false},
  };
#ifndef _WIN32
  const auto posix = [](int error) { return std::error_code(error, std::system_category()); };
  cases.push_back({"save: disk full (POSIX)", Status::CannotSave(posix(ENOSPC)), true});
  cases.push_back({"save: no descriptor (POSIX)", Status::CannotSave(posix(EMFILE)), true});
  cases.push_back({"save: over quota (POSIX)", Status::CannotSave(posix(EDQUOT)), true});
  cases.push_back({"save: no permission (POSIX)", Status::CannotSave(posix(EACCES)), false});
#endif
  for (const Case& c : cases) EXPECT_EQ(c.status.isResourceShortage(), c.shortage) << c.name;
}

}  // namespace
}  // namespace tqm
