// Hidden areas against a played device: SG_IO ATA PASS-THROUGH (16) answered from tables of
// IDENTIFY DEVICE data (a disk with and without a Host Protected Area, with a Device
// Configuration Overlay, with 28-bit addresses only), READ NATIVE MAX ADDRESS (EXT) answered in
// the ATA Status Return descriptor, and the ways a disk or bridge refuses; NVMe's unallocated
// capacity from IDENTIFY CONTROLLER.
#include "platform/linux/system/hidden_area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zeb {
namespace {

// The words of IDENTIFY DEVICE data that matter here.
struct Identify {
  // Sets bit 10 of word 83 and fills words 100 to 103. Without it those four words stay zero and
  // only the 28-bit count in words 60 and 61 is left.
  bool lba48 = true;
  bool hpa = true;
  bool dco = false;
  // A number of sectors, not an address: the last visible address is visible - 1.
  uint64_t visible = 0;
  bool checksum = true;

  // Builds the 256 words first and then writes them out low byte first, the order in which ATA
  // data arrives. The result is 512 bytes long whatever the fields say.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint16_t> w(256, 0);
    w[0] = 0x0040;  // fixed, ATA
    const char model[] = "ZEB TEST DISK                           ";
    // ATA strings hold the first character of each pair in the high byte of the word, so "ZE"
    // becomes 0x5A45. The loop reads 40 characters, which the literal must therefore have.
    for (int i = 0; i < 20; ++i)
      w[27 + i] = static_cast<uint16_t>(model[2 * i] << 8 | model[2 * i + 1]);
    w[82] = static_cast<uint16_t>(hpa ? 0x0400 : 0);
    // Bit 14 is the fixed one that marks word 83 as valid; bit 10 stands for 48-bit addresses and
    // bit 11 for the Device Configuration Overlay.
    w[83] = static_cast<uint16_t>(0x4000 | (lba48 ? 0x0400 : 0) | (dco ? 0x0800 : 0));
    // The 28-bit field cannot hold more than 0x0FFFFFFF, so a disk of 976773168 sectors reports
    // 268435455 here and its real size only in words 100 to 103.
    const uint64_t small = std::min<uint64_t>(visible, 0x0FFFFFFF);
    w[60] = static_cast<uint16_t>(small);
    w[61] = static_cast<uint16_t>(small >> 16);
    for (int i = 0; i < 4; ++i) w[100 + i] = lba48 ? static_cast<uint16_t>(visible >> (16 * i)) : 0;
    std::vector<uint8_t> bytes(512);
    for (int i = 0; i < 256; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(w[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
    }
    // The signature 0xA5 must be in place before summing, since it is part of the sum. The last
    // byte is the negated sum, which makes all 512 bytes add up to 0 modulo 256: a sum of 0x30
    // gives 0xD0.
    if (checksum) {
      bytes[510] = 0xA5;
      uint8_t sum = 0;
      for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
      bytes[511] = static_cast<uint8_t>(-sum);
    }
    return bytes;
  }
};

// Takes the highest address, not a count, so callers pass the number of sectors less one. It goes
// into bytes 6 to 13, low byte first, and the table closes with the same signature and checksum as
// IDENTIFY data.
std::vector<uint8_t> DcoBytes(uint64_t max_lba) {
  std::vector<uint8_t> bytes(512, 0);
  bytes[0] = 2;  // revision
  for (int i = 0; i < 8; ++i) bytes[6 + i] = static_cast<uint8_t>(max_lba >> (8 * i));
  bytes[510] = 0xA5;
  uint8_t sum = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  bytes[511] = static_cast<uint8_t>(-sum);
  return bytes;
}

// The disk: answers each command from its tables, as a SAT layer does, and notes the CDBs.
struct PlayedAta {
  Identify identify;
  uint64_t native_max = 0;  // the address of the last native sector
  // The overlay table to answer with. Left empty, the overlay command is answered as aborted.
  std::vector<uint8_t> dco;
  bool abort_native = false;
  bool illegal_request = false;  // a bridge that passes no ATA commands
  int ioctl_error = 0;
  std::vector<std::vector<uint8_t>> cdbs;

  // Returns an errno only when the ioctl itself is to fail. A refusal by the disk returns 0 and
  // shows in the status and sense bytes, as with the real SG_IO.
  int SgIo(sg_io_hdr_t& r) {
    if (ioctl_error != 0) return ioctl_error;
    const uint8_t* cdb = r.cmdp;
    // The CDB is copied because its memory belongs to the caller. The copy comes after the
    // ioctl_error check, so a failing ioctl leaves no entry.
    cdbs.emplace_back(cdb, cdb + r.cmd_len);
    auto* sense = static_cast<uint8_t*>(r.sbp);
    if (illegal_request) {
      r.status = 0x02;  // CHECK CONDITION
      // Fixed-format sense, with the key in byte 2 and the additional code in byte 12.
      // ReturnRegisters uses the descriptor format instead, where the fields lie elsewhere.
      sense[0] = 0x70;
      sense[2] = 0x05;
      sense[12] = 0x20;  // invalid command operation code
      r.sb_len_wr = 18;
      return 0;
    }
    const uint8_t command = cdb[14];
    // In this CDB byte 14 is the command and byte 4 the low features byte. 0xB1 covers several
    // overlay commands, and only the feature 0xC2 is the one that reads the table.
    if (command == 0xEC || (command == 0xB1 && cdb[4] == 0xC2)) {
      const std::vector<uint8_t> data = command == 0xEC ? identify.Bytes() : dco;
      EXPECT_EQ(r.dxfer_direction, SG_DXFER_FROM_DEV);
      EXPECT_EQ(r.dxfer_len, 512u);
      if (data.empty()) {
        // Status 0x51 has the error bit 0 set, and error 0x04 is the abort bit.
        ReturnRegisters(r, 0x51, 0x04, 0);  // aborted
        return 0;
      }
      std::memcpy(r.dxferp, data.data(), 512);
      return 0;
    }
    // 0x27 is the 48-bit form and 0xF8 the 28-bit form. Both get native_max in the same
    // descriptor.
    if (command == 0x27 || command == 0xF8) {
      if (abort_native) {
        ReturnRegisters(r, 0x51, 0x04, 0);
      } else {
        ReturnRegisters(r, 0x50, 0x00, native_max);
      }
      return 0;
    }
    // Makes the running test fail on any other command, so a command that changes the disk cannot
    // slip through unnoticed.
    ADD_FAILURE() << "unexpected ATA command " << int(command);
    return EIO;
  }

  // CHECK CONDITION with descriptor sense: RECOVERED ERROR, ATA pass-through information
  // available, and the ATA Status Return descriptor.
  static void ReturnRegisters(sg_io_hdr_t& r, uint8_t status, uint8_t error, uint64_t lba) {
    auto* s = static_cast<uint8_t*>(r.sbp);
    std::memset(s, 0, r.mx_sb_len);
    s[0] = 0x72;
    s[1] = 0x01;
    s[2] = 0x00;
    s[3] = 0x1D;
    // The length of what follows the 8-byte header: 8 + 14 = 22, the value given in sb_len_wr
    // below.
    s[7] = 14;
    uint8_t* d = s + 8;
    d[0] = 0x09;
    d[1] = 0x0C;
    d[2] = 0x01;  // extend
    d[3] = error;
    // The descriptor interleaves the address bytes: the low three go to offsets 7, 9 and 11, the
    // high three to 6, 8 and 10. For 976773167 (0x3A38602F) d[7] is 0x2F, d[9] 0x60, d[11] 0x38
    // and d[6] 0x3A.
    d[7] = static_cast<uint8_t>(lba);
    d[9] = static_cast<uint8_t>(lba >> 8);
    d[11] = static_cast<uint8_t>(lba >> 16);
    d[6] = static_cast<uint8_t>(lba >> 24);
    d[8] = static_cast<uint8_t>(lba >> 32);
    d[10] = static_cast<uint8_t>(lba >> 40);
    d[12] = 0x40;
    d[13] = status;
    // CHECK CONDITION is set for success too, because the registers come back as sense data. Only
    // the ATA status byte tells success from an abort.
    r.status = 0x02;
    r.sb_len_wr = 22;
  }

  // The callback keeps a pointer to this object, so the PlayedAta must outlive the device made
  // from it.
  HiddenAreaDevice Device() {
    HiddenAreaDevice device;
    device.sg_io = [this](sg_io_hdr_t& r) { return SgIo(r); };
    device.nvme_admin = [](uint8_t, uint32_t, std::vector<uint8_t>&) { return ENOTTY; };
    return device;
  }
};

TEST(HiddenArea, PassThroughCdbLayout) {
  AtaTaskfile t;
  t.command = 0x27;
  t.extend = true;
  t.device = 0x40;
  t.lba = 0x0000123456789ABCull;
  t.features = 0xC2;
  t.count = 0x0102;
  const std::vector<uint8_t> cdb = AtaPassThrough16(t, AtaProtocol::kNonData);
  // Byte 1 is protocol 3 shifted left by one plus the extend bit, 0x07; byte 2, 0x20, asks for the
  // registers back. The address 0x123456789ABC is spread over bytes 7 to 12 as 56 BC 34 9A 12 78.
  const std::vector<uint8_t> want = {0x85, 0x07, 0x20, 0x00, 0xC2, 0x01, 0x02, 0x56,
                                     0xBC, 0x34, 0x9A, 0x12, 0x78, 0x40, 0x27, 0x00};
  EXPECT_EQ(cdb, want);
  // PIO data in: protocol 4, the length in blocks of the count field, from the device.
  EXPECT_EQ(AtaPassThrough16(t, AtaProtocol::kPioIn)[1], 0x09);
  // 0x08 is the direction from the device, 0x04 counts in blocks and 0x02 takes the length from
  // the count field.
  EXPECT_EQ(AtaPassThrough16(t, AtaProtocol::kPioIn)[2], 0x0E);
}

TEST(HiddenArea, AtaDisks) {
  struct Case {
    const char* name;
    Identify identify;
    uint64_t native_max;
    uint64_t dco_max;  // 0: no DCO table
    // Expected counts, each one more than the matching highest address. In the overlay case
    // 950000000 - 900000000 leaves 50000000 sectors to the protected area, and 976773168 -
    // 950000000 leaves 26773168 to the overlay.
    uint64_t visible, native, dco, hpa_sectors, dco_sectors;
  } cases[] = {
      {"no hidden area",
       {true, true, false, 976773168},
       976773167,
       0,
       976773168,
       976773168,
       0,
       0,
       0},
      {"host protected area",
       {true, true, false, 976000000},
       976773167,
       0,
       976000000,
       976773168,
       0,
       773168,
       0},
      {"overlay behind the area",
       {true, true, true, 900000000},
       950000000 - 1,
       976773168 - 1,
       900000000,
       950000000,
       976773168,
       50000000,
       26773168},
      {"28-bit disk",
       {false, true, false, 20000000},
       20971519,
       0,
       20000000,
       20971520,
       0,
       971520,
       0},
      {"no HPA feature", {true, false, false, 1000000}, 0, 0, 1000000, 1000000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PlayedAta disk;
    disk.identify = c.identify;
    // The case without the HPA feature leaves this at 0 and still expects native to equal visible,
    // so the played address must not be used there.
    disk.native_max = c.native_max;
    if (c.dco_max != 0) disk.dco = DcoBytes(c.dco_max);
    const HiddenArea area = AskHiddenArea(disk.Device(), false);
    ASSERT_TRUE(area.checked) << c.name << ": " << area.why;
    EXPECT_EQ(area.kind, "ata");
    EXPECT_EQ(area.visible_sectors, c.visible) << c.name;
    EXPECT_EQ(area.native_sectors, c.native) << c.name;
    EXPECT_EQ(area.dco_sectors, c.dco) << c.name;
    EXPECT_EQ(area.HpaSectors(), c.hpa_sectors) << c.name;
    EXPECT_EQ(area.DcoSectors(), c.dco_sectors) << c.name;
    EXPECT_EQ(area.Found(), c.hpa_sectors + c.dco_sectors != 0) << c.name;
    // Only reads are sent: IDENTIFY, READ NATIVE MAX (EXT), DEVICE CONFIGURATION IDENTIFY.
    for (const auto& cdb : disk.cdbs) {
      EXPECT_TRUE(cdb[14] == 0xEC || cdb[14] == 0x27 || cdb[14] == 0xF8 ||
                  (cdb[14] == 0xB1 && cdb[4] == 0xC2))
          << c.name;
    }
  }
}

TEST(HiddenArea, AdviceNamesTheSectorsAndHdparm) {
  PlayedAta disk;
  disk.identify = {true, true, false, 1000};
  // The highest address 1999 means 2000 native sectors. With 1000 visible, sectors 1000 to 1999
  // are hidden, and hdparm is given the count 2000, not the address.
  disk.native_max = 1999;
  const HiddenArea area = AskHiddenArea(disk.Device(), false);
  const std::string advice = area.Advice("/dev/sdb");
  EXPECT_NE(advice.find("sectors 1000-1999 (1000 sectors)"), std::string::npos) << advice;
  EXPECT_NE(advice.find("hdparm -N /dev/sdb"), std::string::npos) << advice;
  EXPECT_NE(advice.find("hdparm -N p2000 /dev/sdb"), std::string::npos) << advice;

  PlayedAta clean;
  clean.identify = {true, true, false, 2000};
  clean.native_max = 1999;
  EXPECT_EQ(AskHiddenArea(clean.Device(), false).Advice("/dev/sdb"), "");
}

TEST(HiddenArea, RefusalsSayWhy) {
  PlayedAta bridge;
  bridge.illegal_request = true;
  HiddenArea area = AskHiddenArea(bridge.Device(), false);
  EXPECT_FALSE(area.checked);
  EXPECT_EQ(area.why, "IDENTIFY DEVICE: the disk or its bridge takes no ATA commands");

  PlayedAta no_ioctl;
  no_ioctl.ioctl_error = EINVAL;
  area = AskHiddenArea(no_ioctl.Device(), false);
  EXPECT_FALSE(area.checked);
  EXPECT_NE(area.why.find("ATA pass-through failed"), std::string::npos) << area.why;

  PlayedAta aborts;
  aborts.identify = {true, true, false, 5000};
  // IDENTIFY still succeeds here. The abort of the later command alone must leave the whole answer
  // unchecked.
  aborts.abort_native = true;
  area = AskHiddenArea(aborts.Device(), false);
  EXPECT_FALSE(area.checked);
  EXPECT_NE(area.why.find("READ NATIVE MAX ADDRESS: the drive aborted"), std::string::npos)
      << area.why;

  PlayedAta broken;
  broken.identify = {true, true, false, 5000};
  broken.identify.checksum = true;
  // Taken with a valid checksum, so that the byte flipped below is the only thing wrong with the
  // data.
  std::vector<uint8_t> bytes = broken.identify.Bytes();
  HiddenAreaDevice device = broken.Device();
  device.sg_io = [bytes](sg_io_hdr_t& r) mutable {
    bytes[20] ^= 0x55;  // one flipped byte: the checksum does not hold
    std::memcpy(r.dxferp, bytes.data(), 512);
    return 0;
  };
  area = AskHiddenArea(device, false);
  EXPECT_FALSE(area.checked);
  EXPECT_EQ(area.why, "IDENTIFY DEVICE gave no ATA disk's data");
}

TEST(HiddenArea, NvmeUnallocatedCapacity) {
  const auto played = [](uint64_t total, uint64_t unallocated, int error) {
    HiddenAreaDevice device;
    device.nvme_admin = [=](uint8_t opcode, uint32_t cdw10, std::vector<uint8_t>& data) {
      EXPECT_EQ(opcode, 0x06);
      EXPECT_EQ(cdw10, 1u);  // CNS 1: the controller
      if (error != 0) return error;
      for (int i = 0; i < 8; ++i) {
        // Both capacities are little-endian fields at bytes 280 and 296, of which the low 8 bytes
        // are written. The buffer is written by index, so the caller must have sized it to at
        // least 304 bytes.
        data[280 + i] = static_cast<uint8_t>(total >> (8 * i));
        data[296 + i] = static_cast<uint8_t>(unallocated >> (8 * i));
      }
      return 0;
    };
    return AskHiddenArea(device, true);
  };
  HiddenArea area = played(512110190592ull, 0, 0);
  ASSERT_TRUE(area.checked);
  EXPECT_FALSE(area.Found());
  area = played(512110190592ull, 12000000000ull, 0);
  ASSERT_TRUE(area.checked);
  EXPECT_TRUE(area.Found());
  EXPECT_EQ(area.unallocated_bytes, 12000000000ull);
  EXPECT_NE(area.Advice("/dev/nvme0n1").find("12000000000 bytes"), std::string::npos);
  area = played(0, 0, EACCES);
  EXPECT_FALSE(area.checked);
  EXPECT_NE(area.why.find("IDENTIFY CONTROLLER failed"), std::string::npos);
}

TEST(HiddenArea, OtherTransportsAreNotAsked) {
  // The transport given as the second argument decides these answers, and the USB text also
  // carries the device path into its hdparm hint.
  EXPECT_EQ(ReadHiddenArea("/dev/loop0", "loop").why, "a loop disk has no ATA or NVMe commands");
  EXPECT_EQ(ReadHiddenArea("/dev/vda", "virtio").why, "a virtio disk has no ATA or NVMe commands");
  EXPECT_EQ(ReadHiddenArea("/dev/sdx", "usb").why,
            "a USB disk's bridge may not pass ATA commands through; zeb does not try (hdparm -N "
            "/dev/sdx may show a Host Protected Area)");
}

}  // namespace
}  // namespace zeb
