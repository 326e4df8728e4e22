#include "platform/linux/guard/record_target.h"

#include <sys/sysmacros.h>

#include <algorithm>


namespace zeb {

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
