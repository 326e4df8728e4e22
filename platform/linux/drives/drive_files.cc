/*
 * Joins the files of each drive into one list, in table order, with duplicates kept.
 */
#include "platform/linux/drives/drive_files.h"

namespace zeb {

std::vector<StoragePlace> DriveFiles(const HostDriveTable& table) {
  std::vector<StoragePlace> files;
  for (const HostDrive& drive : table.drives) {
    files.insert(files.end(), drive.files.begin(), drive.files.end());
  }
  return files;
}

}  // namespace zeb
