/*
 * Walks descriptors 0 to 2 upwards and fills the closed ones.
 */
#include "platform/drives/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zeb {

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    // open takes the lowest free number, which is fd because the lower ones are open.
    if (opened != fd) {
      if (opened >= 0) close(opened);
      _exit(1);
    }
  }
}

}  // namespace zeb
