#include "platform/linux/system/loop_backing.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/linux/base/open_retrying.h"
#include "platform/linux/system/sysfs_block.h"

namespace zeb {

namespace {

// The two answers to what a loop device stands on: the file sysfs names, and the device and
// inode numbers the driver keeps.
struct Answers {
  bool bound = false;
  std::string path;
  bool by_path_known = false;
  StoragePlace by_path;
  bool by_status_known = false;
  StoragePlace by_status;
};

// The backing file as sysfs names it; false for a device that is no bound loop device.
bool ReadBackingPath(const std::string& sysfs_dir, std::string& path) {
  std::ifstream in(sysfs_dir + "/loop/backing_file");
  if (!in) return false;
  std::getline(in, path);
  return true;
}

// The driver's own record, through the device node (which needs read access to it).
bool ReadStatus(const std::string& sysfs_dir, dev_t device, StoragePlace& place) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(sysfs_dir, error);
  if (error) return false;
  std::string node = "/dev/" + target.filename().string();
  int fd = OpenRetrying(node, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  loop_info64 info{};
  bool ok = fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device &&
            ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  close(fd);
  if (!ok) return false;
  if (info.lo_rdevice != 0) {
    place.block_device = true;
    place.device = static_cast<dev_t>(info.lo_rdevice);
  } else {
    place.device = static_cast<dev_t>(info.lo_device);
    place.inode = static_cast<ino_t>(info.lo_inode);
  }
  return true;
}

Answers Ask(dev_t device, bool with_status) {
  Answers answers;
  std::string dir = SysfsBlockDir(device);
  answers.bound = ReadBackingPath(dir, answers.path);
  if (!answers.bound) return answers;
  struct stat st;
  if (!answers.path.empty() && stat(answers.path.c_str(), &st) == 0 &&
      (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    answers.by_path_known = true;
    answers.by_path = PlaceOf(st);
  }
  if (with_status) answers.by_status_known = ReadStatus(dir, device, answers.by_status);
  return answers;
}

}  // namespace

bool LoopDriverPlace(dev_t device, StoragePlace& place) {
  return ReadStatus(SysfsBlockDir(device), device, place);
}

LoopBacking BackingOfLoop(dev_t device) {
  LoopBacking backing;
  Answers answers = Ask(device, true);
  if (!answers.bound) return backing;
  backing.path = answers.path;
  std::ifstream(SysfsBlockDir(device) + "/loop/offset") >> backing.offset;
  // The path can name a file made in place of a deleted one: where the driver's inode differs,
  // the driver is right. (Device numbers are not compared here: on btrfs, stat gives a
  // subvolume's own number where the driver keeps the file system's.)
  bool path_agrees =
      answers.by_path_known &&
      (!answers.by_status_known ||
       (answers.by_path.block_device == answers.by_status.block_device &&
        (answers.by_path.block_device ? answers.by_path.device == answers.by_status.device
                                      : answers.by_path.inode == answers.by_status.inode)));
  if (path_agrees) {
    backing.found = true;
    backing.place = answers.by_path;
  } else if (answers.by_status_known) {
    backing.found = true;
    backing.place = answers.by_status;
  }
  return backing;
}

}  // namespace zeb
