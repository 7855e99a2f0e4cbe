/*
 * Defines fsync, llistxattr and lgetxattr so that each fails with a chosen errno while a
 * SystemCallFault of its kind lives, and otherwise forwards to the next definition the dynamic
 * linker finds. The constructor stores the error in that call's atomic and the destructor stores 0
 * again, so a fault is armed for one scope. Atomics let other threads read the error while a test
 * arms or disarms it.
 */
#include "tests/support/system_call_faults.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>

namespace tqm::test {
namespace {

// The error each call fails with; 0 while it passes through.
std::atomic<int> gFolderFlush{0};
std::atomic<int> gListAttributes{0};
std::atomic<int> gReadAttribute{0};

std::atomic<int>& errorOf(FaultyCall call) {
  switch (call) {
    case FaultyCall::kFolderFlush:
      return gFolderFlush;
    case FaultyCall::kListAttributes:
      return gListAttributes;
    case FaultyCall::kReadAttribute:
      return gReadAttribute;
  }
  // Reached only for a value outside the enumeration.
  return gFolderFlush;
}

template <typename Function>
Function next(const char* name) {
  // RTLD_NEXT finds the next definition of the name after this one in lookup order. Each wrapper
  // resolves it once, in a static local.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

SystemCallFault::SystemCallFault(FaultyCall call, int error) : call_(call) { errorOf(call).store(error); }
SystemCallFault::~SystemCallFault() { errorOf(call_).store(0); }

}  // namespace tqm::test

using tqm::test::gFolderFlush;
using tqm::test::gListAttributes;
using tqm::test::gReadAttribute;

extern "C" int fsync(int fd) {
  static const auto real = tqm::test::next<int (*)(int)>("fsync");
  struct stat info {};
  // Only directories fail, so flushing ordinary files still works while the folder-flush fault is
  // armed. If fstat itself fails, the call passes through.
  if (const int error = gFolderFlush.load(); error != 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = error;
    return -1;
  }
  return real(fd);
}

extern "C" ssize_t llistxattr(const char* path, char* list, size_t size) noexcept {
  static const auto real = tqm::test::next<ssize_t (*)(const char*, char*, size_t)>("llistxattr");
  if (const int error = gListAttributes.load(); error != 0) {
    errno = error;
    return -1;
  }
  return real(path, list, size);
}

extern "C" ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) noexcept {
  static const auto real = tqm::test::next<ssize_t (*)(const char*, const char*, void*, size_t)>("lgetxattr");
  if (const int error = gReadAttribute.load(); error != 0) {
    errno = error;
    return -1;
  }
  return real(path, name, value, size);
}
