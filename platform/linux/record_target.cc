#include "platform/linux/record_target.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>

#include "platform/drives/drive_description.h"

namespace zeb {
namespace {

bool IdOf(const std::string& path, FileId& id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// The backing file of a loop device, as the kernel names it ("" for other devices).
std::string LoopBackingFile(dev_t device) {
  std::ifstream in("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                   std::to_string(minor(device)) + "/loop/backing_file");
  std::string path;
  std::getline(in, path);
  return path;
}

}  // namespace

std::vector<FileId> DriveFiles(const std::vector<std::string>& drive_paths) {
  std::vector<FileId> files;
  for (const std::string& entry : drive_paths) {
    std::string path = entry;
    if (path.rfind("sim:", 0) == 0) {
      // A simulated drive over an image file is that file.
      const DriveDescriptionResult spec = ParseDriveSpec(std::string_view(path).substr(4));
      if (!spec.error.empty() || spec.description.image.empty()) continue;
      path = spec.description.image;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    FileId id;
    if (S_ISREG(st.st_mode)) {
      files.push_back({st.st_dev, st.st_ino});
    } else if (S_ISBLK(st.st_mode) && IdOf(LoopBackingFile(st.st_rdev), id)) {
      files.push_back(id);
    }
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

std::string RecordTargetProblem(const struct stat& st, const std::vector<FileId>& drives,
                                RecordTarget target) {
  if (target == RecordTarget::kRegularFileOrSink && IsSink(st)) return "";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const FileId id{st.st_dev, st.st_ino};
  if (std::find(drives.begin(), drives.end(), id) != drives.end()) return "a drive of this run";
  return "";
}

std::string RecordPathProblem(const std::string& path, const std::vector<FileId>& drives,
                              RecordTarget target) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  return RecordTargetProblem(st, drives, target);
}

}  // namespace zeb
