/*
 * Switches a block device's request merging off through its sysfs file and later puts the old
 * value back. StopRequestMerging reads the value, writes 2 and reads it again; the RequestMerging
 * it returns carries the path and the old value until Restore, the destructor or an assignment
 * uses them. A non-empty path_ is the sign that something is still to be put back, so a move
 * empties it in the source.
 */
#include "platform/linux/disk/request_merging.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/linux/base/write_all.h"

namespace zeb {
namespace {

constexpr const char* kNoMerges = "2";

// The file's value without its line end; false where it cannot be read.
bool ReadValue(const std::string& path, std::string& value) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[32];
  ssize_t got;
  do {
    got = read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0) return false;
  value.assign(buffer, static_cast<size_t>(got));
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return true;
}

bool WriteValue(const std::string& path, const std::string& value) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, value) == 0;
  return close(fd) == 0 && written;
}

}  // namespace

RequestMerging::RequestMerging(RequestMerging&& other) noexcept
    : path_(std::move(other.path_)), saved_(std::move(other.saved_)), stopped_(other.stopped_) {
  // A moved-from string may still hold its text. Left there, the source's destructor would put the
  // old value back while this object still counts on merging being off.
  other.path_.clear();
  other.stopped_ = false;
}

RequestMerging& RequestMerging::operator=(RequestMerging&& other) noexcept {
  if (this != &other) {
    // The queue held so far is put back first, since its path and old value are overwritten next.
    Restore();
    path_ = std::move(other.path_);
    saved_ = std::move(other.saved_);
    stopped_ = other.stopped_;
    other.path_.clear();
    other.stopped_ = false;
  }
  return *this;
}

RequestMerging::~RequestMerging() {
  Restore();
}

void RequestMerging::Restore() {
  if (path_.empty()) return;
  std::string now;
  if (ReadValue(path_, now) && now == kNoMerges) WriteValue(path_, saved_);
  // Cleared even when the write fails, so a later call or the destructor does nothing; stopped_
  // keeps its value.
  path_.clear();
}

namespace {

std::string DeviceDir(dev_t device, dev_t whole_device, const std::string& sysfs) {
  // Partition 8:1 on disk 8:0 gives /sys/dev/block/8:0.
  const dev_t disk = whole_device != 0 ? whole_device : device;
  return sysfs + "/dev/block/" + std::to_string(major(disk)) + ":" + std::to_string(minor(disk));
}

}  // namespace

std::string NomergesPath(dev_t device, dev_t whole_device, const std::string& sysfs) {
  return DeviceDir(device, whole_device, sysfs) + "/queue/nomerges";
}

bool MergedBelowTheQueue(dev_t device, dev_t whole_device, const std::string& sysfs) {
  char real[PATH_MAX];
  // The entries there are links into the device tree, and the test below needs the real path. One
  // that cannot be resolved counts as not merged below.
  if (realpath(DeviceDir(device, whole_device, sysfs).c_str(), real) == nullptr) return false;
  // A virtio-blk disk is the block device of a virtio device itself (…/virtio3/block/vda); a
  // virtio-scsi disk lies below a SCSI host there and is not merged by the emulator.
  const std::string path(real);
  const size_t block = path.rfind("/block/");
  // At 0, block - 1 would wrap round and the next search would cover the whole path.
  if (block == std::string::npos || block == 0) return false;
  const size_t parent = path.rfind('/', block - 1);
  // The directory that holds "block": virtio3 passes, being "virtio" and then digits only, while a
  // SCSI address such as 0:0:0:0 does not.
  const std::string holder = path.substr(parent + 1, block - parent - 1);
  return holder.size() > 6 && holder.compare(0, 6, "virtio") == 0 &&
         holder.find_first_not_of("0123456789", 6) == std::string::npos;
}

RequestMerging StopRequestMerging(const std::string& nomerges_path) {
  RequestMerging merging;
  std::string before;
  if (!ReadValue(nomerges_path, before)) return merging;
  if (before == kNoMerges) {
    merging.stopped_ = true;  // off already: nothing of ours to put back
    return merging;
  }
  if (!WriteValue(nomerges_path, kNoMerges)) return merging;
  std::string after;
  // Only a 2 read back counts as stopped. The path and old value are kept either way, since
  // Restore writes only where it finds a 2.
  merging.stopped_ = ReadValue(nomerges_path, after) && after == kNoMerges;
  merging.path_ = nomerges_path;
  merging.saved_ = before;
  return merging;
}

}  // namespace zeb
