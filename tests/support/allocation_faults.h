// Allocations of this test process that fail on purpose: the test program
// replaces operator new, which passes every allocation through until a
// fault is armed.
#pragma once

namespace tqm::test {

// The `nth` allocation through operator new from now on (1 for the next
// one), on any thread, fails with std::bad_alloc (nothing, for the nothrow
// forms); the ones after it succeed again.
class AllocationFault {
 public:
  explicit AllocationFault(long nth);
  ~AllocationFault();
  AllocationFault(const AllocationFault&) = delete;
  AllocationFault& operator=(const AllocationFault&) = delete;

  // Whether the failure happened.
  bool fired() const;
};

// How many allocations operator new has made so far in this process.
long allocationCount();

}  // namespace tqm::test
