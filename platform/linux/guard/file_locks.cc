#include "platform/linux/guard/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/linux/system/range_locks.h"

namespace zeb {

int HoldFileLocks(int fd, const LockRange& range, bool* flock_only) {
  if (flock_only != nullptr) *flock_only = false;
  int how = (range.whole_file ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int result;
  do {
    result = flock(fd, how);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return errno;

  int mode = fcntl(fd, F_GETFL);
  if (mode < 0) return errno;
  struct flock lock = {};
  lock.l_type = (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = range.whole_file ? 0 : range.start;
  lock.l_len = range.whole_file ? 0 : range.length;  // 0: to the end, however the file grows
  struct flock wanted = lock;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  int error = errno;
  if (error == EAGAIN || error == EACCES) return EWOULDBLOCK;
  if (!IsNoRangeLocksError(error)) return error;

  // No OFD locks in this kernel: find the POSIX holders at least. Where the file system
  // refuses those too, it keeps none, and the flock is all there is to hold.
  lock = wanted;
  if (fcntl(fd, F_GETLK, &lock) < 0) {
    error = errno;
    if (!IsNoRangeLocksError(error)) return error;
    if (flock_only != nullptr) *flock_only = true;
    return 0;
  }
  return lock.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
}

}  // namespace zeb
