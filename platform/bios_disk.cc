/*
 * Answers interrupt 13h calls from the registers alone. BiosDisk::Call finds the drive from DL and
 * chooses the service by AH; the services read packets and buffers through DS:SI in conventional
 * memory and end by putting a status into AH and the carry flag. A transfer passes all its checks
 * before the observer and then the drive see it, so a refused request changes nothing on a disk.
 */
#include "platform/bios_disk.h"

#include <algorithm>
#include <cstring>

namespace zeb {
namespace {

constexpr uint8_t kFirstUnit = 0x80;
constexpr uint8_t kInvalidFunction = 0x01;
constexpr uint8_t kSectorNotFound = 0x04;
constexpr uint8_t kDmaBoundary = 0x09;

constexpr uint16_t kCheckSignature = 0x55AA;
constexpr uint16_t kCheckAnswer = 0xAA55;
constexpr uint16_t kPacketInterface = 0x0001;  // CX bit 0 after 41h
constexpr uint16_t kEddInterface = 0x0004;     // CX bit 2: drive parameters only

constexpr uint8_t kPacketMinSize = 0x10;
constexpr uint16_t kParamsBasic = 26, kParamsDpte = 30, kParamsPath = 66;

// Multi-byte fields are stored low byte first and may stand at odd addresses, so they are put
// together byte by byte: 34h 12h gives 1234h.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}
// Writes the low `bytes` bytes of v, lowest first, and drops the rest: 1234h in 2 bytes becomes
// 34h 12h.
void Put(uint8_t* p, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Keeps AH and carry in agreement: carry is set exactly when the status is not 0.
void Finish(BiosRegisters& regs, uint8_t status) {
  regs.set_ah(status);
  regs.set_carry(status != 0);
}

// The drive of the unit in DL, or null.
Drive* UnitDrive(const std::vector<std::unique_ptr<Drive>>& drives, const BiosRegisters& regs) {
  if (regs.dl() < kFirstUnit) return nullptr;
  const size_t index = regs.dl() - kFirstUnit;
  return index < drives.size() ? drives[index].get() : nullptr;
}

// A kNoPacket drive passes function 41h but is refused here, and so by 48h and by the transfers.
bool HasPacketInterface(const Drive& drive) {
  return drive.Extensions().support == DriveExtensions::Support::kPresent;
}

void CheckExtensions(Drive* drive, BiosRegisters& regs) {
  if (drive == nullptr || regs.bx != kCheckSignature ||
      drive->Extensions().support == DriveExtensions::Support::kAbsent) {
    Finish(regs, kInvalidFunction);
    return;
  }
  const DriveExtensions ext = drive->Extensions();
  regs.bx = kCheckAnswer;
  regs.cx = ext.support == DriveExtensions::Support::kPresent ? kPacketInterface : kEddInterface;
  // On success AH carries the version, not a status. Finish would take 30h for a failure and set
  // the carry.
  regs.set_ah(ext.version);
  regs.set_carry(false);
}

// Fills the parameter buffer in the largest form that its size word asks for.
void GetParameters(ConventionalMemory& memory, Drive* drive, BiosRegisters& regs) {
  const FarPtr address{regs.ds, regs.si};
  // Only the size word is fetched at first, since it decides how much of the buffer may be used.
  uint8_t* buffer = memory.At(address, 2);
  if (drive == nullptr || !HasPacketInterface(*drive) || !drive->ParametersReadable() ||
      buffer == nullptr || Get16(buffer) < kParamsBasic) {
    Finish(regs, kInvalidFunction);
    return;
  }
  const uint16_t asked = Get16(buffer);
  // Rounds down to a form that exists: 40 asked gives 30 bytes, 80 gives 66.
  const uint16_t size = asked >= kParamsPath   ? kParamsPath
                        : asked >= kParamsDpte ? kParamsDpte
                                               : kParamsBasic;
  // Fetched again for the full size, which must also fit into what is left of the memory block at
  // that address.
  buffer = memory.At(address, size);
  if (buffer == nullptr || memory.RoomAt(address) < size) {
    Finish(regs, kInvalidFunction);
    return;
  }
  const uint64_t total = drive->SectorCount();
  constexpr uint32_t kHeads = 16, kSectorsPerTrack = 63, kMaxCylinders = 16383;
  // Cylinders of 16 * 63 = 1008 sectors: 2,000,000 sectors give 1984, and from 16,514,064 sectors
  // on the count stays at 16383.
  const uint64_t cylinders = std::min<uint64_t>(total / (kHeads * kSectorsPerTrack), kMaxCylinders);
  // Clears the fields that are not set below. It also wipes the caller's size word, which was read
  // before and is replaced by the size really filled.
  std::memset(buffer, 0, size);
  Put(buffer + 0, size, 2);
  Put(buffer + 2, 0, 2);  // flags: geometry not valid, as for a large disk
  Put(buffer + 4, cylinders, 4);
  Put(buffer + 8, kHeads, 4);
  Put(buffer + 12, kSectorsPerTrack, 4);
  Put(buffer + 16, total, 8);
  Put(buffer + 24, drive->SectorSize(), 2);
  if (size >= kParamsDpte) Put(buffer + 26, 0xFFFFFFFF, 4);  // no parameter table
  if (size >= kParamsPath) {
    Put(buffer + 30, 0xBEDD, 2);    // device path key
    buffer[32] = kParamsPath - 30;  // length of the device path information
    uint8_t sum = 0;
    for (int k = 30; k < kParamsPath - 1; ++k) sum = static_cast<uint8_t>(sum + buffer[k]);
    // The checksum byte is left out of the sum. The bytes DDh, BEh and 24h add up to BFh modulo
    // 256, so 41h is stored.
    buffer[kParamsPath - 1] = static_cast<uint8_t>(-sum);  // bytes 30..65 add up to 0
  }
  Finish(regs, 0);
}

// The memory of a read, with what was held there moved over, asked for only when needed.
class MemoryTarget final : public ReadTarget {
 public:
  MemoryTarget(ConventionalMemory& memory, FarPtr address, uint32_t bytes)
      : memory_(memory), address_(address), bytes_(bytes) {}
  uint8_t* Memory() override { return memory_.At(address_, bytes_); }

 private:
  ConventionalMemory& memory_;
  FarPtr address_;
  uint32_t bytes_;
};

uint8_t Read(ConventionalMemory& memory, Drive& drive, uint64_t lba, uint32_t count, FarPtr address,
             uint32_t bytes) {
  // Where memory cannot hold a reference to the bytes, the drive copies them straight into the
  // buffer.
  if (!memory.MayHold(address, bytes)) return drive.Read(lba, count, memory.At(address, bytes));
  MemoryTarget target(memory, address, bytes);
  HeldBytes* held = nullptr;
  const uint8_t status = drive.ReadHeld(lba, count, target, held);
  // The drive kept the bytes, so nothing was copied; the address range is tied to them instead.
  if (held != nullptr) memory.Hold(address, bytes, *held);
  return status;
}

uint8_t Transfer(ConventionalMemory& memory, Drive* drive, uint16_t index,
                 const std::function<void(const DiskRequest&)>& observer, BiosRegisters& regs,
                 DiskCallDetail& detail) {
  if (drive == nullptr || !HasPacketInterface(*drive)) return kInvalidFunction;
  const FarPtr packet_address{regs.ds, regs.si};
  const uint8_t* packet = memory.At(packet_address, kPacketMinSize);
  if (packet == nullptr || packet[0] < kPacketMinSize) return kInvalidFunction;
  const uint16_t count = Get16(packet + 2);
  // The packet has the offset at 4 and the segment at 6, while FarPtr takes the segment first.
  const FarPtr buffer_address{Get16(packet + 6), Get16(packet + 4)};
  const uint64_t lba = Get64(packet + 8);
  // Recorded before the sector checks, so the caller also learns which sectors a refused call
  // asked for.
  detail.lba = lba;
  detail.count = count;
  // An empty transfer succeeds without reaching the observer or the drive.
  if (count == 0) return 0;
  const uint64_t total = drive->SectorCount();
  // Testing lba first keeps total - lba from wrapping, and no sum can overflow. With 1000 sectors,
  // 4 from sector 996 pass and 5 fail.
  if (lba > total || count > total - lba) return kSectorNotFound;

  const uint8_t function = regs.ah();
  uint32_t bytes = 0;
  // Verify moves no data, so its buffer address is not examined.
  if (function != 0x44) {
    // A transfer longer than the block that holds the buffer would run over other data: this
    // happens when the drive's own sectors are larger than the program expects.
    const uint64_t wanted = uint64_t{count} * drive->SectorSize();
    if (wanted > memory.RoomAt(buffer_address)) return kDmaBoundary;
    bytes = static_cast<uint32_t>(wanted);
    if (uint64_t{buffer_address.Linear()} + bytes > ConventionalMemory::kSizeBytes) {
      return kDmaBoundary;
    }
  }
  if (observer) observer(DiskRequest{function, index, lba, count});
  detail.reached_drive = true;
  switch (function) {
    case 0x42:
      return Read(memory, *drive, lba, count, buffer_address, bytes);
    case 0x43:
      // A write of bytes still held takes them from where they stand.
      return drive->Write(lba, count, memory.Source(buffer_address, bytes));
    // Only 44h is left here, as Call passes on no functions but 42h to 44h.
    default:
      return drive->Verify(lba, count);
  }
}

}  // namespace

// The order of adding gives the units: the first drive is 80h, the next 81h.
void BiosDisk::AddDrive(std::unique_ptr<Drive> drive) {
  drives_.push_back(std::move(drive));
}

DiskCallDetail BiosDisk::Call(BiosRegisters& regs) {
  DiskCallDetail detail;
  Drive* drive = UnitDrive(drives_, regs);
  switch (regs.ah()) {
    case 0x08:
      // Unit 80h is answered even without drives, with a count of 0; any other unit must exist.
      if (count_fails_ || (regs.dl() != kFirstUnit && drive == nullptr)) {
        Finish(regs, kInvalidFunction);
        return detail;
      }
      regs.set_dl(static_cast<uint8_t>(std::min(drives_.size(), kMaxBiosDrives)));
      Finish(regs, 0);
      return detail;
    case 0x41:
      CheckExtensions(drive, regs);
      return detail;
    case 0x48:
      GetParameters(memory_, drive, regs);
      return detail;
    case 0x42:
    case 0x43:
    case 0x44: {
      // Below unit 80h this wraps around, but the drive is then null and Transfer returns before
      // it uses the index.
      const uint16_t index = static_cast<uint16_t>(regs.dl() - kFirstUnit);
      // Transfer still reads the function from AH, so the status may replace it only afterwards.
      Finish(regs, Transfer(memory_, drive, index, observer_, regs, detail));
      return detail;
    }
    default:
      Finish(regs, kInvalidFunction);
      return detail;
  }
}

}  // namespace zeb
