// Sectors of a disk that the kernel's size does not reach: on ATA disks a Host Protected Area
// (IDENTIFY DEVICE against READ NATIVE MAX ADDRESS (EXT)) and a Device Configuration Overlay
// (DEVICE CONFIGURATION IDENTIFY, where IDENTIFY says the drive has the feature), asked through
// SG_IO ATA PASS-THROUGH (16); on NVMe the capacity that lies in no namespace (unallocated
// capacity of IDENTIFY CONTROLLER). Only read commands are sent: zeb changes nothing there.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zeb {

struct HiddenArea {
  // False: the disk could not be asked (not ATA or NVMe, no permission, a bridge that does not
  // pass the commands through); `why` says so.
  bool checked = false;
  std::string why;
  std::string kind;  // "ata" or "nvme"

  // ATA, in sectors: what IDENTIFY offers the host, the native maximum behind a Host Protected
  // Area, and the factory maximum behind a Device Configuration Overlay (0: not reported).
  uint64_t visible_sectors = 0;
  uint64_t native_sectors = 0;
  uint64_t dco_sectors = 0;
  // NVMe, in bytes: the whole capacity and the part outside every namespace.
  uint64_t nvm_capacity_bytes = 0;
  uint64_t unallocated_bytes = 0;

  uint64_t HpaSectors() const {
    return native_sectors > visible_sectors ? native_sectors - visible_sectors : 0;
  }
  uint64_t DcoSectors() const {
    const uint64_t top = native_sectors != 0 ? native_sectors : visible_sectors;
    return dco_sectors > top ? dco_sectors - top : 0;
  }
  bool Found() const { return HpaSectors() != 0 || DcoSectors() != 0 || unallocated_bytes != 0; }
  // What is not reached and how to make it visible; "" when nothing is hidden.
  std::string Advice(const std::string& device) const;
};

// The device calls, the seam tests play answers through: an SG_IO request on the disk, and an
// NVMe admin command (NVME_IOCTL_ADMIN_CMD) whose 4096 bytes of answer go to `data`. Each gives
// 0 or an errno.
struct HiddenAreaDevice {
  std::function<int(sg_io_hdr_t& request)> sg_io;
  std::function<int(uint8_t opcode, uint32_t cdw10, std::vector<uint8_t>& data)> nvme_admin;
};

// Opens `device` read-only and asks it; `transport` ("nvme", "sata", "usb", ...) chooses the
// commands.
HiddenArea ReadHiddenArea(const std::string& device, const std::string& transport);

// The same through given device calls.
HiddenArea AskHiddenArea(const HiddenAreaDevice& device, bool nvme);

// The CDB of ATA PASS-THROUGH (16) for a 48-bit taskfile (exposed for the tests).
struct AtaTaskfile {
  uint8_t command = 0;
  uint16_t features = 0;
  uint16_t count = 0;
  uint64_t lba = 0;
  uint8_t device = 0;
  bool extend = false;  // a 48-bit command
};
enum class AtaProtocol : uint8_t { kNonData = 3, kPioIn = 4 };
std::vector<uint8_t> AtaPassThrough16(const AtaTaskfile& taskfile, AtaProtocol protocol);

}  // namespace zeb
