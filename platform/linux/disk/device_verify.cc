/*
 * Checks a run of sectors by having the drive verify them itself, over SCSI or NVMe, and reports a
 * BIOS status or that the command is unsupported. VerifyMethodFor picks the method from the
 * device's name and type, and VerifyOnDevice sends the run to the matching function. Both paths
 * reissue interrupted ioctls and turn a refused ioctl into `unsupported`, so the caller can read
 * the sectors instead. No state is kept between calls.
 */
#include "platform/linux/disk/device_verify.h"

#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/base/disk_status.h"

namespace zeb {

namespace {

constexpr uint8_t kVerify10 = 0x2F;
constexpr uint8_t kVerify16 = 0x8F;
constexpr uint8_t kNvmeVerify = 0x0C;
constexpr uint32_t kNvmeMaxBlocks = 65536;
constexpr unsigned kCommandTimeoutMs = 30000;
constexpr int kScsiTries = 3;

// Fills from the last byte backwards, low byte first: 0x1234 in 4 bytes becomes 00 00 12 34.
// Higher bits that do not fit are dropped silently, so the caller must check the range first.
void PutBigEndian(uint8_t* at, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// The kernel does not offer the ioctl on this device, or not to this user: the caller falls
// back to reading, which needs neither.
bool IoctlRefused(int error) {
  return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS ||
         error == EPERM || error == EACCES;
}

int IoctlRetrying(int fd, unsigned long request, void* arg) {
  int result;
  do {
    result = ioctl(fd, request, arg);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

ScsiCommand MakeScsiVerify(uint64_t lba, uint32_t count) {
  ScsiCommand command;
  // The sum is one past the last sector, so a run ending exactly at 2^32 still fits: LBA
  // 0xFFFFFFFF with count 1 takes the short form, with count 2 the long one.
  if (lba + count <= (uint64_t{1} << 32) && count <= 0xFFFF) {
    command.length = 10;
    command.bytes[0] = kVerify10;
    PutBigEndian(&command.bytes[2], lba, 4);
    PutBigEndian(&command.bytes[7], count, 2);
  } else {
    command.length = 16;
    command.bytes[0] = kVerify16;
    PutBigEndian(&command.bytes[2], lba, 8);
    PutBigEndian(&command.bytes[10], count, 4);
  }
  return command;  // byte 1 stays 0: no protection check, BYTCHK 0
}

DeviceVerifyResult ScsiVerify(int fd, uint64_t lba, uint32_t count) {
  ScsiCommand command = MakeScsiVerify(lba, count);
  ScsiVerdict verdict;
  for (int attempt = 0; attempt < kScsiTries; ++attempt) {
    uint8_t sense[64] = {};
    sg_io_hdr_t header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.dxfer_direction = SG_DXFER_NONE;
    header.cmd_len = command.length;
    header.cmdp = command.bytes.data();
    header.mx_sb_len = sizeof sense;
    header.sbp = sense;
    header.timeout = kCommandTimeoutMs;
    // Success here only means the command was carried out; the device's own answer is in the
    // header and sense bytes, judged below.
    if (IoctlRetrying(fd, SG_IO, &header) < 0) {
      int error = errno;
      if (IoctlRefused(error)) return {0, true};
      return {StatusFromErrno(DiskOp::kVerify, error), false};
    }
    uint8_t written = header.sb_len_wr <= sizeof sense ? header.sb_len_wr : sizeof sense;
    verdict = JudgeScsi({header.status, header.host_status, header.driver_status,
                         std::span<const uint8_t>(sense, written)});
    if (verdict.unsupported) return {0, true};
    // When the last try still asks for a retry, the loop ends and that try's status is returned.
    if (!verdict.retry) break;
  }
  return {verdict.status, false};
}

DeviceVerifyResult NvmeVerify(int fd, uint64_t lba, uint32_t count) {
  int namespace_id = IoctlRetrying(fd, NVME_IOCTL_ID, nullptr);
  if (namespace_id <= 0) {
    if (namespace_id < 0 && !IoctlRefused(errno)) {
      return {StatusFromErrno(DiskOp::kVerify, errno), false};
    }
    return {0, true};
  }
  while (count > 0) {
    // The block count goes out zero-based, so 65536 is sent as 0xFFFF. A count of 70000 becomes
    // commands of 65536 and 4464 blocks.
    uint32_t blocks = count < kNvmeMaxBlocks ? count : kNvmeMaxBlocks;
    nvme_passthru_cmd command;
    std::memset(&command, 0, sizeof command);
    command.opcode = kNvmeVerify;
    command.nsid = static_cast<uint32_t>(namespace_id);
    command.cdw10 = static_cast<uint32_t>(lba);
    command.cdw11 = static_cast<uint32_t>(lba >> 32);
    command.cdw12 = blocks - 1;  // number of blocks, zero-based
    command.timeout_ms = kCommandTimeoutMs;
    int result = IoctlRetrying(fd, NVME_IOCTL_IO_CMD, &command);
    if (result < 0) {
      int error = errno;
      if (IoctlRefused(error)) return {0, true};
      return {StatusFromErrno(DiskOp::kVerify, error), false};
    }
    // A positive result is the NVMe status of the command, while a negative one is an ioctl error
    // in errno.
    if (result > 0) {
      NvmeVerdict verdict = JudgeNvme(static_cast<uint32_t>(result));
      if (verdict.unsupported) return {0, true};
      return {verdict.status, false};
    }
    lba += blocks;
    count -= blocks;
  }
  return {};
}

VerifyMethod VerifyMethodFor(const std::string& kernel_name, const std::string& device_type) {
  if (device_type != "disk") return VerifyMethod::kRead;
  if (kernel_name.rfind("sd", 0) == 0) return VerifyMethod::kScsi;
  if (kernel_name.rfind("nvme", 0) == 0) return VerifyMethod::kNvme;
  return VerifyMethod::kRead;
}

DeviceVerifyResult VerifyOnDevice(VerifyMethod method, int fd, uint64_t lba, uint32_t count) {
  // Anything but kScsi goes to NVMe, so kRead must be handled before this call.
  return method == VerifyMethod::kScsi ? ScsiVerify(fd, lba, count) : NvmeVerify(fd, lba, count);
}

}  // namespace zeb
