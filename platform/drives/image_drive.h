// A simulated drive backed by an image file, read and written in place.
//
// The sector count is the file size divided by the sector size; a trailing partial sector is not
// part of the drive. A file that cannot be opened for writing is opened read-only, and then every
// write fails with status 03h (write protected). Host I/O errors become BIOS statuses: a read that
// finds the file shorter than the drive (it shrank since it was opened) gives 04h, any other
// failure of the host call gives 20h. A failed read leaves the caller's buffer as it was.
#pragma once

#include <memory>
#include <string>

#include "platform/drive.h"

namespace zeb {

struct ImageDriveResult {
  std::unique_ptr<Drive> drive;  // null when the file cannot be used
  std::string error;             // why, one line (the host's error text)
};

ImageDriveResult OpenImageDrive(const std::string& path, uint32_t sector_size);

}  // namespace zeb
