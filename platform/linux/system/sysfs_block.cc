/*
 * Turns a device number into its sysfs folder and reads there the name, the type and, for a
 * partition, the disk's number. Fields whose attribute cannot be read keep their defaults.
 */
#include "platform/linux/system/sysfs_block.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace zeb {

std::string DevNumberText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool ParseDevNumber(const std::string& text, dev_t& device) {
  unsigned maj = 0, min = 0;
  char colon = 0;
  std::istringstream in(text);
  if (!(in >> maj >> colon >> min) || colon != ':') return false;
  device = makedev(maj, min);
  return true;
}

std::string SysfsBlockDir(dev_t device) {
  return "/sys/dev/block/" + DevNumberText(device);
}

SysfsBlock ReadSysfsBlock(dev_t device) {
  SysfsBlock block;
  const std::string base = SysfsBlockDir(device);
  std::ifstream uevent(base + "/uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line.rfind("DEVNAME=", 0) == 0) block.name = line.substr(8);
    if (line.rfind("DEVTYPE=", 0) == 0) block.type = line.substr(8);
  }
  if (block.type == "partition") {
    std::string parent;
    // The MAJ:MIN entry is a symlink into the device tree, so ".." is taken from its target: from
    // sdb1's folder to sdb's, whose dev names the disk.
    if (std::getline(std::ifstream(base + "/../dev"), parent)) {
      ParseDevNumber(parent, block.whole_device);
    }
  }
  return block;
}

}  // namespace zeb
