// The BIOS drive table of the Linux host: the machine's whole disks, or the list in ZEB_DRIVES.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive.h"
#include "platform/linux/system/drive_identity.h"
#include "platform/linux/system/storage_place.h"

namespace zeb {

// One drive of the table: what the program works on, and what the host knows of it.
struct HostDrive {
  std::unique_ptr<Drive> drive;
  // For the user: a device or file path, or "sim:SPEC".
  std::string name;
  // Its name, sector size and access, and for simulated drives everything. ReadSystemFacts
  // (drive_identity.h) adds what the system knows.
  DriveFacts facts;
  // The files the drive is, which no record may replace (drive_files.h): an image file itself
  // (also under sim:image=FILE, and one that cannot be opened), or the file behind a loop device
  // or a partition of one; each also as the file of the layer an overlay shows it from, and for
  // a loop device over a loop device the file at the bottom. None for other devices and
  // simulated drives.
  std::vector<StoragePlace> files;
};

struct HostDriveTable {
  std::vector<HostDrive> drives;  // unit 80h first
  // Not empty: the setting cannot be used; the host shows this one line and ZEB does not start.
  std::string error;

  std::vector<std::string> Names() const;
};

// zeb_drives is the value of ZEB_DRIVES, or null when it is not set (then the machine's whole
// disks are listed). Simulated drives in the list spend their request time on `clock`; the
// others keep up to `queue_depth` requests in flight (block_drive.h).
//
// A drive that exists but cannot be opened (no permission, no medium) is listed without access:
// its extensions check answers absent. A bad setting (see drive_setting.h: missing files,
// directories, character devices, empty images, two entries that reach the same storage (see
// drive_overlap.h), more drives than BIOS units, a drive of no whole sector) leaves the table
// empty and says why in `error`. A simulated drive over an image file (sim:image=FILE) stands on
// the host's drive of that file, so the file is guarded as every image file is; it must be an
// image file. The syntax of ZEB_DRIVES and the status of every kernel error are described in
// platform/linux/disk/README-disks.md.
HostDriveTable OpenHostDrives(const char* zeb_drives, DriveClock& clock, unsigned queue_depth = 1);

struct BlockDriveOpen;
// The table's drive of `path` as OpenBlockDrive opened it, with or without access (a drive
// without access where it gave none).
// `storage` is the drive's identity as the picture of the machine's storage gives it (overlay
// layers, loop devices over loop devices), where it was read.
HostDrive HostDriveOf(const std::string& path, BlockDriveOpen opened,
                      const DriveIdentity* storage = nullptr);

}  // namespace zeb
