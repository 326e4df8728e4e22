#include "platform/linux/base/disk_status.h"

#include <cerrno>

namespace zeb {

namespace {

// Groups as README-disks.md shows them to the user; a test holds the document to this table.
constexpr ErrnoStatus kErrnoStatuses[] = {
    // Unrecovered I/O, a medium error; a write fault on a write.
    {EIO, "EIO", kStatusUncorrectable, kStatusWriteFault},
    {ENODATA, "ENODATA", kStatusUncorrectable, kStatusWriteFault},
    {EILSEQ, "EILSEQ", kStatusUncorrectable, kStatusWriteFault},
    {EBADMSG, "EBADMSG", kStatusUncorrectable, kStatusWriteFault},
    // Out of range: the sector is not there.
    {EINVAL, "EINVAL", kStatusSectorNotFound, kStatusSectorNotFound},
    {EOVERFLOW, "EOVERFLOW", kStatusSectorNotFound, kStatusSectorNotFound},
    {ESPIPE, "ESPIPE", kStatusSectorNotFound, kStatusSectorNotFound},
    // The file system is full, the quota used up, or the file may not reach this far (the file
    // size limit): the write is refused, the sector exists all the same.
    {ENOSPC, "ENOSPC", kStatusSectorNotFound, kStatusWriteProtected},
    {EDQUOT, "EDQUOT", kStatusSectorNotFound, kStatusWriteProtected},
    {EFBIG, "EFBIG", kStatusSectorNotFound, kStatusWriteProtected},
    {ETIMEDOUT, "ETIMEDOUT", kStatusTimeout, kStatusTimeout},
    {ETIME, "ETIME", kStatusTimeout, kStatusTimeout},
    // The device is gone or failed, or the image file was deleted or replaced.
    {ENXIO, "ENXIO", kStatusControllerFailed, kStatusControllerFailed},
    {ENODEV, "ENODEV", kStatusControllerFailed, kStatusControllerFailed},
    {ENOMEDIUM, "ENOMEDIUM", kStatusControllerFailed, kStatusControllerFailed},
    {ENOTCONN, "ENOTCONN", kStatusControllerFailed, kStatusControllerFailed},
    {ESHUTDOWN, "ESHUTDOWN", kStatusControllerFailed, kStatusControllerFailed},
    {ENOLINK, "ENOLINK", kStatusControllerFailed, kStatusControllerFailed},
    {EREMOTEIO, "EREMOTEIO", kStatusControllerFailed, kStatusControllerFailed},
    {EBADE, "EBADE", kStatusControllerFailed, kStatusControllerFailed},
    {ECONNRESET, "ECONNRESET", kStatusControllerFailed, kStatusControllerFailed},
    {ESTALE, "ESTALE", kStatusControllerFailed, kStatusControllerFailed},
    {ENOENT, "ENOENT", kStatusControllerFailed, kStatusControllerFailed},
    {ENOTDIR, "ENOTDIR", kStatusControllerFailed, kStatusControllerFailed},
    // A write refused by the device, the system or the exclusive open.
    {EROFS, "EROFS", kStatusUndefined, kStatusWriteProtected},
    {EACCES, "EACCES", kStatusUndefined, kStatusWriteProtected},
    {EPERM, "EPERM", kStatusUndefined, kStatusWriteProtected},
    {EBUSY, "EBUSY", kStatusUndefined, kStatusWriteProtected},
    {EWOULDBLOCK, "EWOULDBLOCK", kStatusUndefined, kStatusWriteProtected},
    {ETXTBSY, "ETXTBSY", kStatusUndefined, kStatusWriteProtected},
    // The device or driver lacks the command.
    {EOPNOTSUPP, "EOPNOTSUPP", kStatusBadCommand, kStatusBadCommand},
    {ENOTTY, "ENOTTY", kStatusBadCommand, kStatusBadCommand},
    {ENOSYS, "ENOSYS", kStatusBadCommand, kStatusBadCommand},
};

}  // namespace

std::span<const ErrnoStatus> ErrnoStatuses() {
  return kErrnoStatuses;
}

uint8_t StatusFromErrno(DiskOp op, int error) {
  if (error == 0) return kStatusOk;
  for (const ErrnoStatus& entry : kErrnoStatuses) {
    if (entry.error == error) return op == DiskOp::kWrite ? entry.write_status : entry.read_status;
  }
  return kStatusUndefined;
}

namespace {

// SCSI status, host status and driver status values of the Linux SCSI layer.
constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint8_t kScsiConditionMet = 0x04;
constexpr uint8_t kScsiBusy = 0x08;
constexpr uint8_t kScsiReservationConflict = 0x18;
constexpr uint8_t kScsiTaskSetFull = 0x28;
constexpr uint16_t kHostOk = 0x00;
constexpr uint16_t kHostTimeout = 0x03;
constexpr uint16_t kHostBusBusy = 0x02;
constexpr uint16_t kHostReset = 0x08;
constexpr uint16_t kHostSoftError = 0x0B;
constexpr uint16_t kHostImmediateRetry = 0x0C;
constexpr uint16_t kHostRequeue = 0x0D;
constexpr uint16_t kHostTransportDisrupted = 0x0E;
constexpr uint16_t kDriverTimeout = 0x06;
constexpr uint16_t kDriverStatusMask = 0x0F;

constexpr uint8_t kSenseRecovered = 0x1;
constexpr uint8_t kSenseNotReady = 0x2;
constexpr uint8_t kSenseMedium = 0x3;
constexpr uint8_t kSenseHardware = 0x4;
constexpr uint8_t kSenseIllegalRequest = 0x5;
constexpr uint8_t kSenseUnitAttention = 0x6;
constexpr uint8_t kSenseDataProtect = 0x7;
constexpr uint8_t kSenseAbortedCommand = 0xB;

constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscInvalidFieldInCdb = 0x24;

struct Sense {
  bool valid = false;
  uint8_t key = 0;
  uint8_t asc = 0;
};

// Fixed format (response codes 70h, 71h) and descriptor format (72h, 73h).
Sense ParseSense(std::span<const uint8_t> sense) {
  Sense parsed;
  if (sense.empty()) return parsed;
  uint8_t response = sense[0] & 0x7F;
  if ((response == 0x70 || response == 0x71) && sense.size() >= 3) {
    parsed.valid = true;
    parsed.key = sense[2] & 0x0F;
    parsed.asc = sense.size() >= 13 ? sense[12] : 0;
  } else if ((response == 0x72 || response == 0x73) && sense.size() >= 2) {
    parsed.valid = true;
    parsed.key = sense[1] & 0x0F;
    parsed.asc = sense.size() >= 3 ? sense[2] : 0;
  }
  return parsed;
}

ScsiVerdict JudgeSense(const Sense& sense) {
  switch (sense.key) {
    case 0:
      return {};
    case kSenseRecovered:
      return {kStatusCorrected, false, false};
    case kSenseNotReady:
      return {kStatusNotReady, false, false};
    case kSenseMedium:
      return {kStatusUncorrectable, false, false};
    case kSenseHardware:
      return {kStatusControllerFailed, false, false};
    case kSenseIllegalRequest:
      if (sense.asc == kAscLbaOutOfRange) return {kStatusSectorNotFound, false, false};
      if (sense.asc == kAscInvalidOpcode || sense.asc == kAscInvalidFieldInCdb) {
        return {kStatusBadCommand, true, false};
      }
      return {kStatusBadCommand, false, false};
    case kSenseUnitAttention:
      return {kStatusMediaChanged, false, true};
    case kSenseDataProtect:
      return {kStatusWriteProtected, false, false};
    case kSenseAbortedCommand:
      return {kStatusControllerFailed, false, true};
    default:
      return {kStatusUndefined, false, false};
  }
}

}  // namespace

ScsiVerdict JudgeScsi(const ScsiOutcome& outcome) {
  if (outcome.host_status != kHostOk) {
    switch (outcome.host_status) {
      case kHostTimeout:
        return {kStatusTimeout, false, false};
      case kHostBusBusy:
      case kHostReset:
      case kHostSoftError:
      case kHostImmediateRetry:
      case kHostRequeue:
      case kHostTransportDisrupted:
        return {kStatusControllerFailed, false, true};
      default:
        return {kStatusControllerFailed, false, false};
    }
  }
  if ((outcome.driver_status & kDriverStatusMask) == kDriverTimeout) {
    return {kStatusTimeout, false, false};
  }
  switch (outcome.scsi_status & 0xFE) {
    case kScsiGood:
    case kScsiConditionMet: {
      // Some adapters deliver sense data with a good status; only an error key counts then.
      Sense sense = ParseSense(outcome.sense);
      if (sense.valid && sense.key > kSenseRecovered) return JudgeSense(sense);
      return {};
    }
    case kScsiCheckCondition: {
      Sense sense = ParseSense(outcome.sense);
      if (!sense.valid) return {kStatusUndefined, false, false};
      return JudgeSense(sense);
    }
    case kScsiBusy:
    case kScsiTaskSetFull:
      return {kStatusTimeout, false, true};
    case kScsiReservationConflict:
      return {kStatusControllerFailed, false, false};
    default:
      return {kStatusUndefined, false, false};
  }
}

NvmeVerdict JudgeNvme(uint32_t nvme_status) {
  uint8_t code = nvme_status & 0xFF;
  uint8_t type = (nvme_status >> 8) & 0x7;
  if (code == 0 && type == 0) return {};
  switch (type) {
    case 0:  // generic command status
      switch (code) {
        case 0x01:  // invalid command opcode
        case 0x02:  // invalid field in command
          return {kStatusBadCommand, true};
        case 0x04:  // data transfer error
        case 0x06:  // internal error
        case 0x0B:  // invalid namespace or format
          return {kStatusControllerFailed, false};
        case 0x07:  // command abort requested
          return {kStatusTimeout, false};
        case 0x80:  // LBA out of range
        case 0x81:  // capacity exceeded
          return {kStatusSectorNotFound, false};
        case 0x82:  // namespace not ready
          return {kStatusNotReady, false};
        default:
          return {kStatusUndefined, false};
      }
    case 2:  // media and data integrity errors
      switch (code) {
        case 0x80:  // write fault
          return {kStatusWriteFault, false};
        case 0x81:  // unrecovered read error
        case 0x82:  // end-to-end guard check error
        case 0x83:  // end-to-end application tag check error
        case 0x84:  // end-to-end reference tag check error
          return {kStatusUncorrectable, false};
        case 0x86:  // access denied
          return {kStatusWriteProtected, false};
        default:
          return {kStatusUndefined, false};
      }
    case 3:  // path related
      return {kStatusControllerFailed, false};
    default:
      return {kStatusUndefined, false};
  }
}

}  // namespace zeb
