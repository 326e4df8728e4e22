#include "platform/linux/guard/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace zeb {

int HoldFileLocks(int fd, const LockRange& range) {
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
  if (error != EINVAL) return error;

  // No OFD locks in this kernel: find the POSIX holders at least.
  lock = wanted;
  if (fcntl(fd, F_GETLK, &lock) < 0) return errno;
  return lock.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
}

}  // namespace zeb
