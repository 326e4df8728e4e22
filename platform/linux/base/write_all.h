// write(2) of a whole buffer: goes on after short writes and signals, stops at the first error.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace zeb {

// 0 when every byte is written, otherwise the errno of the failed write (EIO for a write that
// took nothing, which would otherwise be tried for ever).
inline int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace zeb
