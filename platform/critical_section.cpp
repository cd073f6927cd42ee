// CriticalSection over std::recursive_mutex.
#include "platform/critical_section.h"

namespace riviz {

// Forwards to the recursive mutex; each successful TryLock, like Lock, needs an Unlock.
void CriticalSection::Lock() { mutex_.lock(); }

void CriticalSection::Unlock() { mutex_.unlock(); }

bool CriticalSection::TryLock() { return mutex_.try_lock(); }

}  // namespace riviz
