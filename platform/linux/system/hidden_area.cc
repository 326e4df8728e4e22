/*
 * Asks a disk how many sectors or bytes it has beyond those a host can reach, and words the answer
 * as advice. ReadHiddenArea sorts out transports it will not ask, opens the disk and wraps its
 * ioctls in a HiddenAreaDevice; AskHiddenArea then runs the ATA or the NVMe questions through
 * those calls, so the same logic runs without a real disk. Each ATA question is built as a CDB,
 * sent and decoded in SendAta. A failed question ends the asking with `why` set and `checked`
 * false, except the overlay question, whose failure only leaves dco_sectors at 0.
 */
#include "platform/linux/system/hidden_area.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zeb {
namespace {

constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kReadNativeMax = 0xF8;
constexpr uint8_t kReadNativeMaxExt = 0x27;
constexpr uint8_t kDeviceConfiguration = 0xB1;
constexpr uint16_t kDcoIdentify = 0xC2;
constexpr uint8_t kNvmeIdentify = 0x06;
constexpr uint32_t kIdentifyController = 1;

// ATA data is an array of little-endian 16-bit words: bytes 34h 12h give 1234h. The index is not
// checked, so callers pass whole 512-byte answers.
uint16_t Word(const std::vector<uint8_t>& data, size_t word) {
  return static_cast<uint16_t>(data[2 * word] | data[2 * word + 1] << 8);
}

// Joins words with the lowest one first, by walking down from the highest: words 5678h, 0001h give
// 00015678h. More than four words would overflow the result.
uint64_t Words(const std::vector<uint8_t>& data, size_t first, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 16 | Word(data, first + i);
  return value;
}

uint64_t Bytes(const std::vector<uint8_t>& data, size_t first, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | data[first + i];
  return value;
}

// A 512-byte structure whose last word may carry the A5h signature and a checksum.
bool ChecksumHolds(const std::vector<uint8_t>& data) {
  // Without the signature there is no checksum to test, so the data is accepted as it is. With it,
  // all 512 bytes, the checksum byte included, must add up to 0 modulo 256.
  if (data[510] != 0xA5) return true;
  uint8_t sum = 0;
  for (uint8_t byte : data) sum = static_cast<uint8_t>(sum + byte);
  return sum == 0;
}

// `completed` and `has_lba` are separate because a command can succeed without its registers
// coming back; `why` is then empty and the caller has to supply the reason.
struct AtaAnswer {
  int error = 0;           // errno of the ioctl
  bool completed = false;  // the command ran and the drive did not abort it
  bool has_lba = false;    // an ATA Status Return descriptor came back
  uint64_t lba = 0;
  std::string why;
};

// Sends one command and sorts out three layers of failure: the ioctl, the SCSI transport and the
// drive itself. With `data` the command reads 512 bytes into it; with null it moves no data and
// the result is in the returned registers.
AtaAnswer SendAta(const HiddenAreaDevice& device, const AtaTaskfile& taskfile, AtaProtocol protocol,
                  std::vector<uint8_t>* data) {
  std::vector<uint8_t> cdb = AtaPassThrough16(taskfile, protocol);
  uint8_t sense[64] = {};
  sg_io_hdr_t request{};
  request.interface_id = 'S';
  request.cmdp = cdb.data();
  request.cmd_len = static_cast<unsigned char>(cdb.size());
  request.sbp = sense;
  request.mx_sb_len = sizeof sense;
  // In milliseconds, so a disk that does not answer holds the caller for about 20 seconds per
  // command.
  request.timeout = 20000;
  if (data != nullptr) {
    // Zeroed first, so that bytes a short transfer does not fill read as 0 rather than as old
    // content.
    data->assign(512, 0);
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.dxferp = data->data();
    request.dxfer_len = static_cast<unsigned>(data->size());
  } else {
    request.dxfer_direction = SG_DXFER_NONE;
  }
  AtaAnswer answer;
  answer.error = device.sg_io(request);
  if (answer.error != 0) {
    answer.why = std::string("ATA pass-through failed: ") + std::strerror(answer.error);
    return answer;
  }
  const size_t sense_len = std::min<size_t>(request.sb_len_wr, sizeof sense);
  const uint8_t response = sense_len > 0 ? sense[0] & 0x7F : 0;
  // The ATA Status Return descriptor (09h) of descriptor-format sense carries the taskfile.
  if (response == 0x72 && sense_len > 8) {
    // Byte 7 counts the bytes after the 8-byte header; the walk stops there or at the end of what
    // was received, whichever is first.
    const size_t end = std::min<size_t>(sense_len, 8 + sense[7]);
    // Each descriptor gives its own length after two header bytes, so even one of length 0 moves
    // the walk on. A status descriptor has length 12 and takes 14 bytes: from 8 the next is at 22.
    for (size_t at = 8; at + 2 <= end; at += 2 + sense[at + 1]) {
      if (sense[at] != 0x09 || at + 14 > end) continue;
      const uint8_t* d = sense + at;
      const uint8_t status = d[13];
      if ((status & 0x01) != 0) {  // ERR: the drive aborted the command
        answer.why = "the drive aborted the command (error " + std::to_string(d[3]) + ")";
        return answer;
      }
      answer.has_lba = true;
      // The low three address bytes lie in every second register. The extend bit tells where the
      // rest is: three more bytes for a 48-bit command, or the low four bits of the device
      // register for a 28-bit one. Without extend, d[7]=2Fh, d[9]=60h, d[11]=38h, d[12]=42h give
      // 0238602Fh.
      answer.lba = static_cast<uint64_t>(d[7]) | static_cast<uint64_t>(d[9]) << 8 |
                   static_cast<uint64_t>(d[11]) << 16;
      answer.lba |= (d[2] & 0x01) != 0
                        ? static_cast<uint64_t>(d[6]) << 24 | static_cast<uint64_t>(d[8]) << 32 |
                              static_cast<uint64_t>(d[10]) << 40
                        : static_cast<uint64_t>(d[12] & 0x0F) << 24;
    }
    // The SCSI status is not looked at in this branch: a command sent with CK_COND comes back as
    // CHECK CONDITION even when it succeeded, so only the sense key tells failure.
    const uint8_t key = sense[1] & 0x0F;
    if (key != 0 && key != 1) {  // beyond NO SENSE and RECOVERED ERROR (the pass-through note)
      answer.why = key == 5 ? "the disk or its bridge takes no ATA commands"
                            : "the command failed (sense key " + std::to_string(key) + ")";
      answer.has_lba = false;
      return answer;
    }
  } else if (request.status != 0 || request.host_status != 0 ||
             (request.driver_status & 0x0F) != 0) {
    // Fixed-format sense keeps its key in byte 2, not byte 1. Key 5 is ILLEGAL REQUEST, the answer
    // of a device that does not know the pass-through command.
    const uint8_t key = response == 0x70 || response == 0x71 ? sense[2] & 0x0F : 0;
    answer.why = key == 5
                     ? "the disk or its bridge takes no ATA commands"
                     : "the command failed (SCSI status " + std::to_string(request.status) + ")";
    return answer;
  }
  answer.completed = true;
  return answer;
}

HiddenArea AskAta(const HiddenAreaDevice& device) {
  HiddenArea area;
  area.kind = "ata";
  std::vector<uint8_t> identify;
  AtaTaskfile command;
  command.command = kIdentifyDevice;
  // One 512-byte block: the CDB takes the transfer length from this field, so it must match the
  // buffer SendAta provides.
  command.count = 1;
  const AtaAnswer identified = SendAta(device, command, AtaProtocol::kPioIn, &identify);
  if (!identified.completed) {
    area.why = "IDENTIFY DEVICE: " + identified.why;
    return area;
  }
  // Bit 15 of word 0 is set by devices that are not ATA disks, such as optical drives.
  if ((Word(identify, 0) & 0x8000) != 0 || !ChecksumHolds(identify)) {
    area.why = "IDENTIFY DEVICE gave no ATA disk's data";
    return area;
  }
  const bool lba48 = (Word(identify, 83) & 0x0400) != 0;
  const bool hpa = (Word(identify, 82) & 0x0400) != 0;
  const bool dco = (Word(identify, 83) & 0x0800) != 0;
  // The 28-bit count in words 60-61 cannot express large disks, so the 48-bit count is used where
  // the drive has that command set.
  area.visible_sectors = lba48 ? Words(identify, 100, 4) : Words(identify, 60, 2);
  if (area.visible_sectors == 0) {
    area.why = "IDENTIFY DEVICE names no user sectors";
    return area;
  }
  // Starting equal makes HpaSectors() 0 for a drive without the feature, and also when the
  // question below fails.
  area.native_sectors = area.visible_sectors;
  if (hpa) {
    AtaTaskfile native;
    native.command = lba48 ? kReadNativeMaxExt : kReadNativeMax;
    native.extend = lba48;
    native.device = 0x40;  // LBA addressing
    const AtaAnswer max = SendAta(device, native, AtaProtocol::kNonData, nullptr);
    if (!max.has_lba) {
      area.why = "READ NATIVE MAX ADDRESS: " +
                 (max.why.empty() ? std::string("no address came back") : max.why);
      return area;
    }
    // The drive answers with its last address, not a count: 999 means 1000 sectors. With 900
    // visible, 100 are hidden.
    area.native_sectors = max.lba + 1;
  }
  if (dco) {
    std::vector<uint8_t> overlay;
    AtaTaskfile identify_dco;
    identify_dco.command = kDeviceConfiguration;
    identify_dco.features = kDcoIdentify;
    identify_dco.count = 1;
    const AtaAnswer got = SendAta(device, identify_dco, AtaProtocol::kPioIn, &overlay);
    // A frozen or locked overlay aborts the command: the factory size stays unknown, not wrong.
    if (got.completed && ChecksumHolds(overlay)) area.dco_sectors = Words(overlay, 3, 4) + 1;
  }
  area.checked = true;
  return area;
}

HiddenArea AskNvme(const HiddenAreaDevice& device) {
  HiddenArea area;
  area.kind = "nvme";
  std::vector<uint8_t> data(4096, 0);
  const int error = device.nvme_admin(kNvmeIdentify, kIdentifyController, data);
  if (error != 0) {
    area.why = std::string("IDENTIFY CONTROLLER failed: ") + std::strerror(error);
    return area;
  }
  // The answer passes through a replaceable call that may change the vector's size; the reads
  // below go up to byte 311.
  data.resize(4096, 0);
  // TNVMCAP and UNVMCAP are 128-bit counts of bytes; beyond 2^64 bytes they are saturated.
  const bool big_total = Bytes(data, 288, 8) != 0;
  const bool big_free = Bytes(data, 304, 8) != 0;
  area.nvm_capacity_bytes = big_total ? UINT64_MAX : Bytes(data, 280, 8);
  area.unallocated_bytes = big_free ? UINT64_MAX : Bytes(data, 296, 8);
  area.checked = true;
  return area;
}

}  // namespace

std::vector<uint8_t> AtaPassThrough16(const AtaTaskfile& t, AtaProtocol protocol) {
  std::vector<uint8_t> cdb(16, 0);
  cdb[0] = 0x85;
  // The protocol sits above the extend bit: PIO in (4) gives 08h, a 48-bit non-data command (3)
  // gives 07h.
  cdb[1] = static_cast<uint8_t>(static_cast<uint8_t>(protocol) << 1 | (t.extend ? 1 : 0));
  // Data in: the length is in the count field in 512-byte blocks (T_DIR, BYT_BLOK, T_LENGTH=2).
  // Non-data: CK_COND, so that the registers come back in the sense data.
  cdb[2] = protocol == AtaProtocol::kPioIn ? 0x0E : 0x20;
  cdb[3] = static_cast<uint8_t>(t.features >> 8);
  cdb[4] = static_cast<uint8_t>(t.features);
  cdb[5] = static_cast<uint8_t>(t.count >> 8);
  cdb[6] = static_cast<uint8_t>(t.count);
  // The address bytes are interleaved, each high-order byte before its low-order partner:
  // 010203040506h fills bytes 7 to 12 with 03 06 02 05 01 04.
  cdb[7] = static_cast<uint8_t>(t.lba >> 24);
  cdb[8] = static_cast<uint8_t>(t.lba);
  cdb[9] = static_cast<uint8_t>(t.lba >> 32);
  cdb[10] = static_cast<uint8_t>(t.lba >> 8);
  cdb[11] = static_cast<uint8_t>(t.lba >> 40);
  cdb[12] = static_cast<uint8_t>(t.lba >> 16);
  cdb[13] = t.device;
  cdb[14] = t.command;
  return cdb;
}

HiddenArea AskHiddenArea(const HiddenAreaDevice& device, bool nvme) {
  return nvme ? AskNvme(device) : AskAta(device);
}

HiddenArea ReadHiddenArea(const std::string& path, const std::string& transport) {
  HiddenArea area;
  const bool nvme = transport == "nvme";
  // A USB bridge that does not know ATA pass-through may hang or reset on it: not tried.
  if (transport == "usb") {
    area.why =
        "a USB disk's bridge may not pass ATA commands through; zeb does not try "
        "(hdparm -N " +
        path + " may show a Host Protected Area)";
    return area;
  }
  // "scsi" and "sas" are let through because an ATA disk can sit behind such a controller; a disk
  // that takes no ATA commands refuses the first one and `why` says so.
  if (!nvme && transport != "sata" && transport != "ata" && transport != "scsi" &&
      transport != "sas") {
    area.why = transport.empty() ? "the disk's transport is not known"
                                 : "a " + transport + " disk has no ATA or NVMe commands";
    return area;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    area.why = std::string("cannot open the disk: ") + std::strerror(errno);
    return area;
  }
  HiddenAreaDevice device;
  device.sg_io = [fd](sg_io_hdr_t& request) {
    return ::ioctl(fd, SG_IO, &request) == 0 ? 0 : errno;
  };
  device.nvme_admin = [fd](uint8_t opcode, uint32_t cdw10, std::vector<uint8_t>& data) {
    nvme_admin_cmd command{};
    command.opcode = opcode;
    command.cdw10 = cdw10;
    command.addr = reinterpret_cast<uintptr_t>(data.data());
    command.data_len = static_cast<uint32_t>(data.size());
    command.timeout_ms = 20000;
    const int result = ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command);
    // A positive result is the NVMe status of a command the controller refused; errno is not set
    // then, so it becomes EIO.
    return result == 0 ? 0 : result > 0 ? EIO : errno;
  };
  // The calls above use `fd`, so all the asking has to be over before it is closed.
  area = AskHiddenArea(device, nvme);
  ::close(fd);
  return area;
}

// Returns "" for a disk that could not be asked as well as for one that hides nothing; only
// `checked` tells the two apart.
std::string HiddenArea::Advice(const std::string& device) const {
  std::string text;
  if (HpaSectors() != 0) {
    // Sectors count from 0, so the first hidden one has the number of visible sectors: 900 visible
    // of 1000 native gives 900-999.
    text += "A Host Protected Area hides sectors " + std::to_string(visible_sectors) + "-" +
            std::to_string(native_sectors - 1) + " (" + std::to_string(HpaSectors()) +
            " sectors): they were not written. `hdparm -N " + device + "` shows it; `hdparm -N p" +
            std::to_string(native_sectors) + " " + device +
            "` makes the whole disk visible (see hdparm(8)); then wipe it again.";
  }
  if (DcoSectors() != 0) {
    // The overlay's range starts above the native maximum, so sectors already named as a Host
    // Protected Area are not counted twice.
    const uint64_t top = native_sectors != 0 ? native_sectors : visible_sectors;
    if (!text.empty()) text += " ";
    text += "A Device Configuration Overlay hides sectors " + std::to_string(top) + "-" +
            std::to_string(dco_sectors - 1) + " (" + std::to_string(DcoSectors()) +
            " sectors): they were not written. `hdparm --dco-identify " + device +
            "` shows it; `hdparm --dco-restore " + device +
            "` gives back the factory size; then wipe it again.";
  }
  if (unallocated_bytes != 0) {
    if (!text.empty()) text += " ";
    text += std::to_string(unallocated_bytes) +
            " bytes of the disk's capacity lie in no namespace and were not written. "
            "`nvme id-ctrl` shows them (unvmcap); a namespace over them (nvme create-ns) "
            "makes them writable; then wipe it again.";
  }
  return text;
}

}  // namespace zeb
