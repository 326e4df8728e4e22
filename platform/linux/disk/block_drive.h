// One host drive over a block device or an image file.
//
// The drive is opened read-only for probing, reads and verifies; only the first write opens it
// for writing, guarded as write_open.h says. Transfers use direct I/O (transfer_channel.h).
//
// The drive is made of layers, each in a file of its own: the transfers through one open
// descriptor with their direct-I/O fallback (transfer_channel.h), the write open and its guards
// (write_open.h), the requests one at a time straight to the device, verify commands included
// (block_transfers.h), and the read-ahead windows in front of them (read_windows.h), which also
// keep a block device's requests from being merged. Flush, at the end, first waits for the
// requests still in flight and puts the device's queue back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drive.h"
#include "platform/linux/disk/device_verify.h"
#include "platform/linux/system/loop_backing.h"

namespace zeb {

struct BlockDriveOpen {
  std::unique_ptr<Drive> drive;  // null when `error` is set
  std::string error;             // why the path cannot stand for a drive (one line, no path)
  DriveIdentity identity;        // set with a drive that has access
  bool accessible = false;       // false: `drive` is a drive without access
  int no_access_errno = 0;       // with a drive without access: why (ENOMEDIUM for size 0)
};

// Opens `path` for reading (the device open). `sector_size_bytes` 0 means the drive's own
// sector size: the logical block size of a device, 512 for an image file. Otherwise it is the
// sector size the drive stands for (512, 1024, 2048 or 4096): any of them for an image file, for a
// device at least its logical block size.
//
// Errors (a bad setting): no such file, a directory, a character device or other special file,
// a file of the kernel's interfaces (/proc, /sys, ...), an empty image or a file or device
// smaller than one sector, a sector size below the device's. A path that names a block device or
// file but cannot be opened (no permission, no medium, vanished), and a block device of size 0,
// give a drive without access instead.
//
// `queue_depth` is how many requests are in flight at most while the program waits for a block
// (1: one at a time; kQueueDepthByDevice: as the device's measured speed asks for;
// ZEB_QUEUE_DEPTH, read_ahead.h).
BlockDriveOpen OpenBlockDrive(const std::string& path, uint32_t sector_size_bytes,
                              unsigned queue_depth = 1);

// A drive that is listed but cannot be used: the extensions check answers absent, so the
// program shows it as not accessible. Requests to it fail with 20h.
std::unique_ptr<Drive> MakeNoAccessDrive();

}  // namespace zeb
