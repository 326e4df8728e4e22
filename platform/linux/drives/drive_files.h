// The files behind the drives of a run, which no record may replace.
#pragma once

#include <vector>

#include "platform/linux/drives/host_drives.h"
#include "platform/linux/system/storage_place.h"

namespace zeb {

// The files the drives of `table` are, as the table's open found them (HostDrive::files): each
// image file itself (also under a simulated drive, sim:image=FILE), and for a loop device the
// file it is backed by (for a partition of one, the file behind its disk; for a loop device over
// a loop device, the file at the bottom), each also as the file of the layer an overlay shows it
// from. Other simulated drives and devices give nothing.
std::vector<StoragePlace> DriveFiles(const HostDriveTable& table);

}  // namespace zeb
