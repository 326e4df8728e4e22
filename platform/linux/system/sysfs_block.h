// The kernel's block devices as sysfs shows them (/sys/dev/block/MAJ:MIN).
#pragma once

#include <sys/types.h>

#include <string>

namespace zeb {

// "8:16", as sysfs and the udev database name a device.
std::string DevNumberText(dev_t device);
// The same read back, as a dev attribute holds it; false for anything else.
bool ParseDevNumber(const std::string& text, dev_t& device);
// The device's folder: /sys/dev/block/8:16.
std::string SysfsBlockDir(dev_t device);

// Its kernel name, whether it is a disk or a partition, and for a partition the disk it lies on.
struct SysfsBlock {
  std::string name;
  std::string type;
  dev_t whole_device = 0;
};
SysfsBlock ReadSysfsBlock(dev_t device);

}  // namespace zeb
