// How the kernel's answer to a disk request becomes a BIOS status byte.
//
// Every failure the kernel reports for a host drive passes through one of these functions, so the
// program sees one consistent set of BIOS codes whatever the device. The kernel errors' statuses
// are one table (ErrnoStatuses), which platform/linux/disk/README-disks.md shows the user; a test
// holds the document to it. A transfer that ends early at the end of the device or file gives
// 04h (kStatusShortTransfer).
//
// SCSI sense key (from SG_IO, for the device's own VERIFY):
//   RECOVERED ERROR 11h (the data was corrected)   NOT READY AAh        MEDIUM ERROR 10h
//   HARDWARE ERROR 20h    ILLEGAL REQUEST: LBA out of range 04h; invalid opcode or invalid field
//   in the command: the device lacks the command (the host verifies by reading); otherwise 01h
//   UNIT ATTENTION 06h    DATA PROTECT 03h    ABORTED COMMAND 20h    anything else BBh
//   No sense data with CHECK CONDITION: BBh.
//   SG_IO host status: timeout 80h, any other failure 20h (bus busy, reset, soft error, requeue
//   and a disrupted transport are tried again first); driver timeout 80h.
//   SCSI status BUSY, TASK SET FULL 80h; RESERVATION CONFLICT 20h.
//
// NVMe completion status (for the NVMe Verify command):
//   generic: LBA out of range, capacity exceeded 04h; namespace not ready AAh; data transfer,
//     internal, invalid namespace 20h; abort requested 80h; invalid opcode or field: the
//     controller lacks Verify (the host verifies by reading)
//   media errors: unrecovered read error and end-to-end checks 10h; write fault CCh; access
//     denied 03h; others BBh
//   path errors 20h; anything else BBh
#pragma once

#include <cstdint>
#include <span>

namespace zeb {

enum class DiskOp { kRead, kWrite, kVerify };

// BIOS status codes the host gives.
inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusBadCommand = 0x01;
inline constexpr uint8_t kStatusWriteProtected = 0x03;
inline constexpr uint8_t kStatusSectorNotFound = 0x04;
inline constexpr uint8_t kStatusMediaChanged = 0x06;
inline constexpr uint8_t kStatusUncorrectable = 0x10;
inline constexpr uint8_t kStatusCorrected = 0x11;
inline constexpr uint8_t kStatusControllerFailed = 0x20;
inline constexpr uint8_t kStatusTimeout = 0x80;
inline constexpr uint8_t kStatusNotReady = 0xAA;
inline constexpr uint8_t kStatusUndefined = 0xBB;
inline constexpr uint8_t kStatusWriteFault = 0xCC;

// A kernel error with a status of its own: for reads and verifies, and for writes.
struct ErrnoStatus {
  int error;
  const char* name;  // as errno.h spells it: "EIO"
  uint8_t read_status;
  uint8_t write_status;
};
// Every such error; any other gives BBh (kStatusUndefined) for all requests.
std::span<const ErrnoStatus> ErrnoStatuses();

// Status for a request that failed with `error` (an errno value; 0 gives 00h).
uint8_t StatusFromErrno(DiskOp op, int error);

// Status for a request that ended early because the device or file ended (read or write of 0
// bytes before the last sector).
inline constexpr uint8_t kStatusShortTransfer = kStatusSectorNotFound;

// What came back from one SG_IO command.
struct ScsiOutcome {
  uint8_t scsi_status = 0;         // sg_io_hdr.status
  uint16_t host_status = 0;        // sg_io_hdr.host_status
  uint16_t driver_status = 0;      // sg_io_hdr.driver_status
  std::span<const uint8_t> sense;  // the sense bytes written (sb_len_wr)
};

// The judgement of one SG_IO command.
struct ScsiVerdict {
  uint8_t status = kStatusOk;
  bool unsupported = false;  // the device does not know the command; use another way
  bool retry = false;        // a transient condition (unit attention, busy): worth one more try
};
ScsiVerdict JudgeScsi(const ScsiOutcome& outcome);

// The judgement of one NVMe passthrough command that returned `nvme_status` (the ioctl's
// positive result: status code in bits 0-7, status code type in bits 8-10).
struct NvmeVerdict {
  uint8_t status = kStatusOk;
  bool unsupported = false;  // invalid opcode or field: the controller has no Verify
};
NvmeVerdict JudgeNvme(uint32_t nvme_status);

}  // namespace zeb
