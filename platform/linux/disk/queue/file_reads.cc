#include "platform/linux/disk/queue/file_reads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace zeb {

bool ReadAheadTrusted(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;
  constexpr unsigned long kAnsweredAtSubmit[] = {
      0x65735546,  // FUSE
      0x6969,      // NFS
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9p
  };
  for (unsigned long magic : kAnsweredAtSubmit) {
    if (static_cast<unsigned long>(fs.f_type) == magic) return false;
  }
  return true;
}

bool WholeLengthInFile(int fd, uint64_t offset, size_t bytes) {
  struct statx sx;
  // FORCE_SYNC: a FUSE or network file system asks its server instead of its cached size.
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) != 0 ||
      (sx.stx_mask & STATX_SIZE) == 0) {
    return true;
  }
  return sx.stx_size >= offset && sx.stx_size - offset >= bytes;
}

}  // namespace zeb
