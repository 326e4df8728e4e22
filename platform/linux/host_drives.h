// The BIOS drive table of the Linux host: the machine's whole disks, or the list in ZEB_DRIVES.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/drive.h"

namespace zeb {

struct HostDriveTable {
  std::vector<std::unique_ptr<Drive>> drives;  // unit 80h first
  // Not empty: the setting cannot be used; the host shows this one line and ZEB does not start.
  std::string error;
};

// zeb_drives is the value of ZEB_DRIVES, or null when it is not set (then the machine's whole
// disks are listed). Simulated drives in the list spend their request time on `clock`.
HostDriveTable OpenHostDrives(const char* zeb_drives, DriveClock& clock);

}  // namespace zeb
