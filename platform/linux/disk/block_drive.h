// One host drive over a block device or an image file.
//
// The drive is opened read-only for probing, reads and verifies. Only the first write opens it
// for writing: a block device exclusively (O_EXCL, which the kernel refuses while a file system
// is mounted on it or on one of its partitions, or another program holds it exclusively), an
// image file only where no loop device stands on it and nobody else holds a lock on it; zeb then
// holds the file's locks, or for a loop device its backing file's (storage_guard.h). A refused
// write open is a failed request with status 03h; the next write tries again, and nothing is
// written until an open succeeds.
//
// Transfers use direct I/O, so each status is the device's own and a write that reports 00h has
// reached the device. An image file is also written synchronously (O_DSYNC): a write's 00h means
// its data and the file system's record of where it lies are durable. A block device is flushed
// once at the end of the run (Drive::Flush, an fsync that empties the device's write cache).
// Where the file system or the device refuses direct I/O (at the open or for one transfer), the
// drive falls back for good to buffered I/O with every write made durable before its status is
// given. Short transfers are continued to the end; a transfer
// that the device or file ends early fails with 04h. Kernel errors become BIOS statuses by the
// table in disk_status.h.
//
// Verify moves no data into the caller's memory: a whole SCSI disk (sd) gets the device's own
// VERIFY through SG_IO, a whole NVMe namespace the NVMe Verify command; where the device lacks
// it, and for everything else (partitions, loop, virtio, image files), the sectors are read into
// a private buffer.
//
// Reads and verifies of consecutive blocks are read ahead up to the drive's queue depth
// (read_ahead.h): reads and verifies by reading on io_uring, the device's verify commands on
// worker threads (verify_command_queue.h); each block still gets its own request and status.
// Flush, at the end, first waits for the requests still in flight.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drive.h"
#include "platform/linux/system/loop_backing.h"

namespace zeb {

// How a verify is done on a device with this kernel name and sysfs DEVTYPE.
enum class VerifyMethod { kRead, kScsi, kNvme };
VerifyMethod VerifyMethodFor(const std::string& kernel_name, const std::string& device_type);

struct BlockDriveOpen {
  std::unique_ptr<Drive> drive;  // null when `error` is set
  std::string error;             // why the path cannot stand for a drive (one line, no path)
  DriveIdentity identity;        // set with a drive that has access
  bool accessible = false;       // false: `drive` is a drive without access
  int no_access_errno = 0;       // with a drive without access: why (ENOMEDIUM for size 0)
};

// Opens `path` for reading. `sector_size_bytes` 0 means the drive's own sector size: the
// logical block size of a device, 512 for an image file. Otherwise it is the sector size the
// drive stands for (512, 1024, 2048 or 4096): any of them for an image file, for a device at
// least its logical block size.
//
// Errors (a bad setting): no such file, a directory, a character device or other special file,
// a file of the kernel's interfaces (/proc, /sys, ...), an empty image or a file or device
// smaller than one sector, a sector size below the device's. A path that names a block device or
// file but cannot be opened (no permission, no medium, vanished), and a block device of size 0,
// give a drive without access instead.
BlockDriveOpen OpenBlockDrive(const std::string& path, uint32_t sector_size_bytes);

// Requests in flight at most while the program waits for a block of a block drive (1: one at a
// time, the drive's setting until this is called; kQueueDepthByDevice: as the device's measured
// speed asks for, read_ahead.h). Other drives are left as they are.
void SetQueueDepth(Drive& drive, unsigned depth);

// A drive that is listed but cannot be used: the extensions check answers absent, so the
// program shows it as not accessible. Requests to it fail with 20h.
std::unique_ptr<Drive> MakeNoAccessDrive();

}  // namespace zeb
