// Where a drive's bytes live: one file or block device, whatever name it was reached by.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

namespace zeb {

// A file (st_dev, st_ino) or a block device (st_rdev).
struct StoragePlace {
  bool block_device = false;
  dev_t device = 0;
  ino_t inode = 0;  // files only
};

StoragePlace PlaceOf(const struct stat& st);
bool operator==(const StoragePlace& a, const StoragePlace& b);

// Which file or device a drive stands on, so that one named twice can be found.
struct DriveIdentity {
  StoragePlace own;        // the block device or image file itself
  dev_t whole_device = 0;  // the disk a partition lies on, 0 for others
  // A loop device, or a partition of one: the file or device it stands on.
  bool backed = false;
  StoragePlace backing;
  dev_t backing_whole_device = 0;  // where the backing is a partition: its disk
  // What the backing stands on in turn, down the loop devices (a loop device over a loop device
  // over a file: that file), as the picture of the machine's storage gives it.
  std::vector<StoragePlace> deeper;
};

}  // namespace zeb
