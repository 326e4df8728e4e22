// The write open of a host drive, and what an image file refuses to have written.
//
// Only the first write opens the drive for writing: a block device exclusively (O_EXCL, which
// the kernel refuses while a file system is mounted on it or on one of its partitions, or
// another program holds it exclusively), an image file only where no loop device stands on it
// and nobody else holds a lock on it; zeb then holds the file's locks, or for a loop device its
// backing file's (storage_guard.h). A refused write open is a failed request with status 03h;
// the next write tries again, and nothing is written until an open succeeds.
//
// An image file is written synchronously (O_DSYNC): a write's 00h means its data and the file
// system's record of where it lies are durable. A block device is flushed once at the end of
// the run instead (Drive::Flush, an fsync that empties the device's write cache).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/disk/transfer_channel.h"
#include "platform/linux/guard/in_use_guard.h"
#include "platform/linux/guard/storage_guard.h"
#include "platform/linux/system/storage_place.h"

namespace zeb {

struct WriteOpen {
  uint8_t status = kStatusOk;  // 00h: `channel` is open for writing
  TransferChannel channel;
  StorageHold hold;  // a loop device's backing file, to be held while `channel` is open
};

// Opens `path`, probed as `identity` (a block device or an image file), for writing. The path
// must still name what was probed: a replaced file or device node gives 20h. Whatever stands on
// the drive at any depth, as `in_use` finds it in the picture of the machine's storage, gives
// 03h; so does an image under another name through an overlay whose locks another holds.
WriteOpen OpenForWriting(const std::string& path, bool block_device, const DriveIdentity& identity,
                         InUseCheck& in_use);

// An image file open for writing as `fd` refuses a write of `bytes` at `offset` as a whole
// where the kernel would take only part of it or lose it: 00h, or the write's status.
uint8_t ImageWriteRefusal(int fd, uint64_t offset, size_t bytes);

}  // namespace zeb
