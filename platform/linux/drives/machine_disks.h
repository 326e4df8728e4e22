// The machine's whole disks, as the kernel lists them under /sys/block.
//
// Listed: SCSI, SATA and USB disks (sd*), NVMe namespaces (nvme<C>n<N>), virtio disks (vd*) and
// MMC/SD cards (mmcblk<N>). Not listed: partitions, loop, RAM and zram devices, optical drives
// (sr*), device-mapper and md devices, floppies, the boot and RPMB areas of an MMC card, and
// devices sysfs marks hidden (the per-path devices of multipath NVMe).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/drives/host_drives.h"

namespace zeb {

// The drive-table order: by kind (sd, nvme, vd, mmcblk), then by name in natural order, so
// that sdz comes before sdaa and nvme2n1 before nvme10n1.
bool DiskNameBefore(std::string_view a, std::string_view b);

// Names of the whole disks in `sys_block_dir`, in drive-table order.
std::vector<std::string> ListWholeDisks(const std::string& sys_block_dir);

// The drive table of those disks, each opened as `dev_dir`/name. A disk that cannot be opened
// is listed without access. More disks than BIOS units, and two names that reach one device,
// are errors. Each disk keeps up to `queue_depth` requests in flight (block_drive.h).
HostDriveTable OpenMachineDisks(const std::string& sys_block_dir, const std::string& dev_dir,
                                unsigned queue_depth = 1);

}  // namespace zeb
