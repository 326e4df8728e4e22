#include "platform/linux/record_target.h"

#include <sys/sysmacros.h>

#include <algorithm>

#include "platform/drives/drive_description.h"
#include "platform/linux/block_drive.h"

namespace zeb {

std::vector<StoragePlace> DriveFiles(const std::vector<std::string>& drive_paths) {
  std::vector<StoragePlace> files;
  for (const std::string& entry : drive_paths) {
    std::string path = entry;
    if (path.rfind("sim:", 0) == 0) {
      // A simulated drive over an image file is that file.
      const DriveDescriptionResult spec = ParseDriveSpec(std::string_view(path).substr(4));
      if (!spec.error.empty() || spec.description.image.empty()) continue;
      path = spec.description.image;
    }
    // What the drive stands on, as the drive itself tells it (a partition of a loop device
    // included); an image that cannot be opened as a drive is still that file.
    const BlockDriveOpen opened = OpenBlockDrive(path, 0);
    if (opened.drive && opened.accessible) {
      const DriveIdentity& identity = opened.identity;
      if (!identity.own.block_device) {
        files.push_back(identity.own);
      } else if (identity.backed && !identity.backing.block_device) {
        files.push_back(identity.backing);
      }
      continue;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(PlaceOf(st));
  }
  return files;
}

// The memory devices that take any write and keep nothing (or refuse it, as /dev/full does).
// /dev/mem and /dev/port share their major number and stay refused.
bool IsSink(const struct stat& st) {
  if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != 1) return false;
  const unsigned number = minor(st.st_rdev);
  return number == 3 || number == 5 || number == 7;
}

std::string RecordTargetProblem(const struct stat& st, const std::vector<StoragePlace>& drives,
                                RecordTarget target) {
  if (target == RecordTarget::kRegularFileOrSink && IsSink(st)) return "";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (std::find(drives.begin(), drives.end(), PlaceOf(st)) != drives.end()) {
    return "a drive of this run";
  }
  return "";
}

std::string RecordPathProblem(const std::string& path, const std::vector<StoragePlace>& drives,
                              RecordTarget target) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  return RecordTargetProblem(st, drives, target);
}

}  // namespace zeb
