/*
 * Carries the lock and condition variable over to the Windows slim lock functions; elsewhere it
 * compiles to nothing.
 */
#include "archivers/common/sync.h"

#ifdef _WIN32
#include <windows.h>

namespace arc {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void Mutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_)); }
bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_)) != 0; }
void Mutex::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&srw_)); }

void CondVar::wait(std::unique_lock<Mutex>& lock) {
  // Releases the lock while asleep and holds it again on return; it can wake without a notify, so
  // callers must recheck their condition.
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&cv_), reinterpret_cast<PSRWLOCK>(&lock.mutex()->srw_),
                            INFINITE, 0);
}
void CondVar::notify_one() { WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv_)); }
void CondVar::notify_all() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cv_)); }

}  // namespace arc
#endif
