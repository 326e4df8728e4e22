// Loop devices and the files they stand on.
//
// The loop driver takes no lock on its backing file, so nothing in the kernel stops a program
// from writing a file that a mounted file system lives on through a loop device. This module
// tells which file (or device) a loop device stands on (storage_picture.h tells which loop devices
// stand on a file). It asks sysfs (/sys/block/loopN/loop/backing_file, readable by everyone)
// and, where the device node can be opened, the driver itself (LOOP_GET_STATUS64).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/system/storage_place.h"

namespace zeb {

struct LoopBacking {
  bool found = false;  // false: not a bound loop device, or its backing cannot be told
  StoragePlace place;
  std::string path;     // the backing file as sysfs names it; empty when sysfs gives none
  uint64_t offset = 0;  // where in the backing file the device's first byte lies
};

// What the loop device `device` (st_rdev of a whole loop device, not a partition) stands on.
LoopBacking BackingOfLoop(dev_t device);

// What the loop driver itself keeps of the loop device `device`: the backing file's device and
// inode numbers, or the backing device. No path is looked at, so a backing file on a file
// system that does not answer cannot hold the caller. False where the node cannot be asked.
bool LoopDriverPlace(dev_t device, StoragePlace& place);

}  // namespace zeb
