#include "platform/linux/guard/record_target.h"

#include <sys/sysmacros.h>

#include <algorithm>

#include "platform/linux/system/storage_picture.h"

namespace zeb {

// The memory devices that take any write and keep nothing (or refuse it, as /dev/full does).
// /dev/mem and /dev/port share their major number and stay refused.
bool IsSink(const struct stat& st) {
  if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != 1) return false;
  const unsigned number = minor(st.st_rdev);
  return number == 3 || number == 5 || number == 7;
}

std::string RecordTargetProblem(const struct stat& st, const std::vector<StoragePlace>& drives,
                                RecordTarget target, const std::string& path) {
  if (target == RecordTarget::kRegularFileOrSink && IsSink(st)) return "";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const auto is_drive = [&drives](const StoragePlace& place) {
    return std::find(drives.begin(), drives.end(), place) != drives.end();
  };
  if (is_drive(PlaceOf(st))) return "a drive of this run";
  if (!path.empty() && is_drive(StoragePicture::ReadMounts().PlaceOfFile(path, st))) {
    return "a drive of this run";
  }
  return "";
}

std::string RecordPathProblem(const std::string& path, const std::vector<StoragePlace>& drives,
                              RecordTarget target) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  return RecordTargetProblem(st, drives, target, path);
}

}  // namespace zeb
