// The device's own verify command: SCSI VERIFY through SG_IO, NVMe Verify through the NVMe
// passthrough ioctl. The device reads and checks the sectors itself; no data crosses into memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zeb {

// What a device verify came to.
struct DeviceVerifyResult {
  uint8_t status = 0;        // BIOS status (disk_status.h), meaningful unless `unsupported`
  bool unsupported = false;  // the device or the kernel lacks the command: verify by reading
};

// VERIFY(10) where the range fits its 32-bit LBA and 16-bit length, else VERIFY(16); BYTCHK 0,
// so the medium is checked and nothing is transferred.
struct ScsiCommand {
  std::array<uint8_t, 16> bytes{};
  uint8_t length = 0;
};
ScsiCommand MakeScsiVerify(uint64_t lba, uint32_t count);

// `fd` is a whole SCSI disk (sd), opened for reading. A transient condition (unit attention,
// busy) is tried again a few times.
DeviceVerifyResult ScsiVerify(int fd, uint64_t lba, uint32_t count);

// `fd` is a whole NVMe namespace (nvme*n*), opened for reading; sectors are its LBAs. Long runs
// go out as several commands of at most 65536 blocks.
DeviceVerifyResult NvmeVerify(int fd, uint64_t lba, uint32_t count);

// How a verify is done on a device with this kernel name and sysfs DEVTYPE: a whole SCSI disk
// (sd) by its VERIFY, a whole NVMe namespace by the NVMe Verify command, everything else
// (partitions, loop, virtio, image files) by reading.
enum class VerifyMethod { kRead, kScsi, kNvme };
VerifyMethod VerifyMethodFor(const std::string& kernel_name, const std::string& device_type);

// The verify command of `method` (kScsi or kNvme) on `fd`, in the device's own blocks.
DeviceVerifyResult VerifyOnDevice(VerifyMethod method, int fd, uint64_t lba, uint32_t count);

}  // namespace zeb
