// System calls of this test process that fail on purpose, for the tests of
// what the file layer does with failures a real disk rarely shows. The
// test program's own definitions of these calls stand in front of the C
// library's and pass every call through until a fault is armed.
#pragma once

namespace tqm::test {

enum class FaultyCall {
  kFolderFlush,     // fsync of a folder
  kListAttributes,  // llistxattr
  kReadAttribute,   // lgetxattr
};

// Every call of `call` fails with `error` while the fault lives.
class SystemCallFault {
 public:
  SystemCallFault(FaultyCall call, int error);
  ~SystemCallFault();
  SystemCallFault(const SystemCallFault&) = delete;
  SystemCallFault& operator=(const SystemCallFault&) = delete;

 private:
  FaultyCall call_;
};

}  // namespace tqm::test
