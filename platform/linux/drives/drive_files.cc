#include "platform/linux/drives/drive_files.h"

namespace zeb {

std::vector<StoragePlace> DriveFiles(const HostDriveTable& table) {
  std::vector<StoragePlace> files;
  for (const HostDrive& drive : table.drives) {
    if (drive.file) files.push_back(*drive.file);
  }
  return files;
}

}  // namespace zeb
