/*
 * Tests with lock queries, which take no lock, whether a file system refuses byte-range locks.
 */
#include "platform/linux/system/range_locks.h"

#include <fcntl.h>

#include <cerrno>
#include <initializer_list>

namespace zeb {

bool IsNoRangeLocksError(int error) {
  return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

bool RangeLocksRefused(int fd) {
  for (int command : {F_OFD_GETLK, F_GETLK}) {
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // A single success or unrelated error ends the test as not refused.
    if (fcntl(fd, command, &lock) == 0 || !IsNoRangeLocksError(errno)) return false;
  }
  return true;
}

}  // namespace zeb
