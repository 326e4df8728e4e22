// The locks by which programs that share a file agree who writes it.
//
// Linux has three kinds, and none sees the others' holders in every case: flock (whole files),
// POSIX record locks and open file description (OFD) locks (byte ranges; OFD locks are how a
// virtual machine's emulator holds its disk image, often as read locks on a few bytes). A file,
// or a range of it, is written only where nobody else holds a lock of any kind on it; while
// zeb writes, it holds a flock and an OFD lock itself, so that other programs that ask see it.
//
// OFD and POSIX locks conflict with each other, so one non-blocking F_OFD_SETLK both tests for
// holders of either kind and takes the hold. On a kernel without OFD locks, F_GETLK still finds
// the POSIX holders (and nothing is held but the flock).
#pragma once

#include <sys/types.h>

namespace zeb {

struct LockRange {
  bool whole_file = true;  // the whole file, with an exclusive flock
  off_t start = 0;         // otherwise these bytes, with a shared flock (others may hold
  off_t length = 0;        // other ranges alike; a whole-file holder excludes them all)
};

// Takes the locks on `fd` (a write lock where it is open for writing, a read lock otherwise).
// Returns 0, or the errno that says why not: EWOULDBLOCK when another holder exists. On a
// failure the caller closes `fd`, which drops whatever was taken.
//
// On a file system that keeps no byte-range locks (range_locks.h) nobody can hold one, and the
// flock alone is held: `flock_only`, where given, is then set.
int HoldFileLocks(int fd, const LockRange& range = {}, bool* flock_only = nullptr);

}  // namespace zeb
