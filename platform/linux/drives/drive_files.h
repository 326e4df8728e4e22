// The files behind the drives of a run, which no record may replace.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/system/storage_place.h"

namespace zeb {

// The files the drives of a run are (given as in ZEB_DRIVES or the machine's disk paths): each
// image file itself (also under a simulated drive, sim:image=FILE), and for a loop device the
// file it is backed by (for a partition of one, the file behind its disk; for a loop device over
// a loop device, the file at the bottom), each also as the file of the layer an overlay shows it
// from. Entries that are neither (other simulated drives and devices, paths that cannot be
// looked at) give nothing.
std::vector<StoragePlace> DriveFiles(const std::vector<std::string>& drive_paths);

}  // namespace zeb
