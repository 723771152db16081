// AllocationCounter: counts the program's operator new calls in a scope.
#pragma once

// Replaces the global operator new for the test program; while an instance
// lives, every allocation of any thread is counted.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  // Allocations since construction.
  int Count() const;

 private:
  int start_;
};
