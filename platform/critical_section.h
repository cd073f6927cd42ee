// CriticalSection: a recursive lock, and CriticalSectionLock, the guard that holds it for a scope.
//
// The thread that holds the lock may take it again; it is free once every Lock()
// has been matched by an Unlock() on the same thread. Unlock() on a thread that
// does not hold it is a programming error (undefined, as for std::recursive_mutex).
// Threading: any thread may lock; the object must outlive every holder.
#pragma once

#include <mutex>

namespace riviz {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock();
  void Unlock();
  bool TryLock();  // true when taken (also when this thread holds it already)

 private:
  std::recursive_mutex mutex_;
};

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Lock(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
  ~CriticalSectionLock() { section_.Unlock(); }

 private:
  CriticalSection& section_;
};

}  // namespace riviz
