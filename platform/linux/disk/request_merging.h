// Requests kept apart on a block device, so that every status is the device's answer to that
// block alone.
//
// The block layer merges adjacent requests: in the plug of one submission and in the queue of
// the I/O scheduler, with the none scheduler as well (a SATA disk without NCQ does, with one
// command at a time to the drive). A failure or a stall of a merged request is then every merged
// block's. So for the run, the device's queue is set to merge nothing (`queue/nomerges` = 2,
// which a partition takes from its disk) and put back as it was at the end. Where it cannot be
// set (no write access to sysfs, no such file), Stopped() is false and the caller sends its reads
// one at a time instead, which leaves nothing to merge; so it does where requests are merged
// below the queue (MergedBelowTheQueue).
//
// Restore is made by the drive's final flush, which the host's exit path runs at every end of a
// run (summary, Esc, Ctrl-C, SIGTERM, SIGHUP, out of memory), and by the destructor. A crash
// signal and SIGKILL leave the queue unmerging, which costs speed only. A value changed by
// someone else during the run is left as they set it.
#pragma once

#include <sys/types.h>

#include <string>

namespace zeb {

class RequestMerging {
 public:
  RequestMerging() = default;
  RequestMerging(RequestMerging&& other) noexcept;
  RequestMerging& operator=(RequestMerging&& other) noexcept;
  RequestMerging(const RequestMerging&) = delete;
  RequestMerging& operator=(const RequestMerging&) = delete;
  ~RequestMerging();

  // Merging is off on the queue for the run (set here, or already off before).
  bool Stopped() const { return stopped_; }
  // Puts back the value found, where it was changed here and nobody changed it since; once.
  void Restore();

 private:
  friend RequestMerging StopRequestMerging(const std::string& nomerges_path);
  std::string path_;   // the file to put back, empty when nothing is to be put back
  std::string saved_;  // its value before
  bool stopped_ = false;
};

// The queue's nomerges file of block device `device`; of `whole_device` where that is not 0 (a
// partition has no queue of its own). `sysfs` is the mount point of sysfs.
std::string NomergesPath(dev_t device, dev_t whole_device, const std::string& sysfs = "/sys");

// Whether requests to block device `device` (on `whole_device`, where not 0) may be merged below
// its queue, where no setting of the kernel reaches: a virtio-blk disk, whose hypervisor merges
// adjacent requests on its side (QEMU does unless told `request-merging=off`), so that a
// failure or a stall there is every merged block's. The caller sends such a disk's reads one at a
// time. `sysfs` is the mount point of sysfs.
bool MergedBelowTheQueue(dev_t device, dev_t whole_device, const std::string& sysfs = "/sys");

// Sets `nomerges_path` to 2 and keeps what it held.
RequestMerging StopRequestMerging(const std::string& nomerges_path);

}  // namespace zeb
