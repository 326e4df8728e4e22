#include "platform/linux/disk/write_open.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace zeb {

namespace {

// The file's link count, or -1 where it cannot be read. Only the count is asked for: a stat
// that reads the file's times makes a file system with fine-grained timestamps give the next
// write a new change time, which O_DSYNC must then write out with the data (measured: each
// durable write half as slow again on ext4).
int64_t LinkCount(int fd) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_NLINK, &sx) == 0 && (sx.stx_mask & STATX_NLINK) != 0) {
    return sx.stx_nlink;
  }
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_nlink) : -1;
}

WriteOpen Refused(uint8_t status) {
  WriteOpen result;
  result.status = status;
  return result;
}

}  // namespace

WriteOpen OpenForWriting(const std::string& path, bool block_device, const DriveIdentity& identity,
                         InUseCheck& in_use) {
  // An image file is written synchronously: direct I/O alone leaves the blocks a write
  // allocates, and on some file systems (ext4 data=journal) the data itself, in the page cache
  // or an uncommitted journal. A device is flushed once at the end (Flush) instead.
  TransferChannel channel =
      OpenChannel(path, O_RDWR | O_CLOEXEC | (block_device ? O_EXCL : O_DSYNC));
  if (!channel.fd.valid()) return Refused(StatusFromErrno(DiskOp::kWrite, errno));
  // The path must still name what was probed; a replaced file or device node is not written.
  struct stat st;
  if (fstat(channel.fd.get(), &st) < 0) return Refused(StatusFromErrno(DiskOp::kWrite, errno));
  const bool same = (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) && PlaceOf(st) == identity.own;
  if (!same) return Refused(kStatusControllerFailed);
  // Whatever stands on the drive at any depth, as the picture of the machine's storage shows it
  // now (in_use_guard.h).
  if (in_use.Check(path) != kStatusOk) return Refused(kStatusWriteProtected);
  WriteOpen result;
  uint8_t guarded = block_device
                        ? GuardLoopDevice(identity.own.device, identity.whole_device, result.hold)
                        : GuardImageFile(channel.fd.get(), st);
  if (guarded == kStatusOk && !block_device) guarded = GuardImageLayer(path, result.hold);
  if (guarded != kStatusOk) return Refused(guarded);
  result.channel = std::move(channel);
  return result;
}

uint8_t ImageWriteRefusal(int fd, uint64_t offset, size_t bytes) {
  // Past the file size limit (RLIMIT_FSIZE, `ulimit -f`) the kernel writes up to the limit and
  // fails the rest; a file deleted since it was opened is gone with its last close.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      offset + bytes > limit.rlim_cur) {
    return StatusFromErrno(DiskOp::kWrite, EFBIG);
  }
  if (LinkCount(fd) == 0) return StatusFromErrno(DiskOp::kWrite, ENOENT);
  return kStatusOk;
}

}  // namespace zeb
