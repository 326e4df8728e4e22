// Who the machine and a disk are beyond what the drive lines say: the machine's vendor, product
// and serial from the firmware's DMI tables (/sys/class/dmi/id), and a disk's firmware revision
// and world wide name from sysfs. What the system does not give stays "".
#pragma once

#include <string>

namespace zeb {

struct MachineIdentity {
  std::string host;
  std::string vendor;
  std::string product;
  std::string serial;  // readable by root only
};

// `dmi` is the folder of the DMI attributes; tests give their own.
MachineIdentity ReadMachineIdentity(const std::string& dmi = "/sys/class/dmi/id");

struct DiskExtras {
  std::string firmware;
  std::string wwn;
};

// For the block device at `path` (nothing for files); `sys` is the sysfs root.
DiskExtras ReadDiskExtras(const std::string& path, const std::string& sys = "/sys");

}  // namespace zeb
