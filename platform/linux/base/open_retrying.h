// open(2) that goes on through signals: zeb's handlers run without SA_RESTART for some signals,
// and an open of a slow device (a stalling disk, a FUSE file) can be interrupted by them.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace zeb {

inline int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace zeb
