// The recursive critical section: re-entry on one thread, exclusion of the others.
#include "platform/critical_section.h"

#include <gtest/gtest.h>

#include <thread>

namespace riviz {
namespace {

bool OtherThreadCanTake(CriticalSection& section) {
  bool taken = false;
  std::thread([&] {
    taken = section.TryLock();
    if (taken) section.Unlock();
  }).join();
  return taken;
}

TEST(CriticalSectionTest, HolderReentersAndOthersWaitUntilTheLastRelease) {
  CriticalSection section;
  {
    CriticalSectionLock outer(section);
    {
      CriticalSectionLock inner(section);  // the same thread again: no deadlock
      EXPECT_TRUE(section.TryLock());
      section.Unlock();
      EXPECT_FALSE(OtherThreadCanTake(section));
    }
    EXPECT_FALSE(OtherThreadCanTake(section));  // still held once
  }
  EXPECT_TRUE(OtherThreadCanTake(section));
}

}  // namespace
}  // namespace riviz
