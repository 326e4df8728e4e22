// The BIOS fixed-disk functions over simulated drives: registers, buffers and status codes.
#include "platform/bios_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/drives/drive_from_text.h"
#include "platform/drives/drive_layer.h"

namespace zeb {
namespace {

// Calls the simulated BIOS through its registers, as a real-mode program would, and checks the
// registers, memory and drives afterwards. A test builds a Bench from drive specs, puts a request
// packet or a parameter buffer into the program data area, points the registers at it and makes
// the call, which edits those registers. The Bench also logs the transfers that get through, so
// that a request refused by the BIOS can be told from one that failed at the drive. The clock
// discards the time spent, as no result here depends on it.
struct NullClock : DriveClock {
  void Spend(double) override {}
};

// Memory, a disk with the given drives, and a 32 KiB transfer buffer.
struct Bench {
  // The order of the specs gives the units: the first drive answers as 80h, the second as 81h.
  explicit Bench(const std::vector<std::string>& specs) {
    for (const std::string& spec : specs) {
      DriveSpecResult r = MakeDriveFromSpec(spec, clock);
      // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
      // used in a constructor. A bad spec is therefore reported and skipped, and the drives after
      // it move down by one unit.
      EXPECT_TRUE(r.drive) << r.error;
      if (r.drive) disk.AddDrive(std::move(r.drive));
    }
    // The observer holds `this`, so a Bench must stay where it was built: a copied or moved one
    // would still log into the old object.
    disk.SetRequestObserver([this](const DiskRequest& r) { requests.push_back(r); });
  }

  uint8_t* Buffer() { return memory.At(buffer, 32768); }
  // 256 bytes leave room behind the longest parameter form (66 bytes) to check that nothing was
  // written past it.
  uint8_t* ProgramData() { return memory.At(memory.ProgramData(), 256); }

  // A request packet in the program data area and the registers that point at it.
  BiosRegisters Packet(uint8_t function, uint8_t unit, uint64_t lba, uint16_t count,
                       uint8_t size = 0x10) {
    return PacketAt(function, unit, lba, count, buffer, size);
  }
  // Lays out the packet as size, a zero byte, count at 2, buffer offset at 4, buffer segment at 6
  // and the sector number at 8. Just these 16 bytes are written, whatever `size` claims. Each
  // packet goes to the same place, so one must be used before the next is built.
  BiosRegisters PacketAt(uint8_t function, uint8_t unit, uint64_t lba, uint16_t count,
                         FarPtr target, uint8_t size = 0x10) {
    uint8_t* p = ProgramData();
    p[0] = size;
    p[1] = 0;
    std::memcpy(p + 2, &count, 2);
    std::memcpy(p + 4, &target.offset, 2);
    std::memcpy(p + 6, &target.segment, 2);
    std::memcpy(p + 8, &lba, 8);
    BiosRegisters regs;
    regs.set_ah(function);
    regs.set_dl(unit);
    regs.ds = memory.ProgramData().segment;
    regs.si = memory.ProgramData().offset;
    return regs;
  }

  // Takes the registers by value, so the caller's own set still holds the input after the call.
  BiosRegisters Call(BiosRegisters regs) {
    disk.Call(regs);
    return regs;
  }

  NullClock clock;
  ConventionalMemory memory;
  // `memory` has to be declared above the disk and the buffer: members are initialized in
  // declaration order, and both need it.
  BiosDisk disk{memory};
  // 32768 bytes hold exactly 64 sectors of 512 bytes, 16 of 2048 or 8 of 4096; the overrun cases
  // below rest on this size.
  FarPtr buffer = *memory.Allocate(32768);
  std::vector<DiskRequest> requests;
};

TEST(BiosDiskTest, DriveCount) {
  struct Case {
    std::vector<std::string> drives;
    bool count_fails;
    uint8_t unit;
    uint8_t ah;
    uint8_t dl;  // after the call (the unit when unchanged)
  };
  // The count covers all drives, whichever existing unit is asked: 81h of two drives also gives 2.
  // Unit 80h succeeds even with no drive at all, with a count of 0, while other absent units fail
  // and keep DL. In the last row the count 128 equals the unit 80h, so there only AH and carry
  // show that the call succeeded.
  const std::vector<Case> cases = {
      {{}, false, 0x80, 0x00, 0},
      {{"sectors=10"}, false, 0x80, 0x00, 1},
      {{"sectors=10", "sectors=20", "sectors=30"}, false, 0x80, 0x00, 3},
      {{"sectors=10", "sectors=20"}, false, 0x81, 0x00, 2},
      {{"sectors=10"}, true, 0x80, 0x01, 0x80},
      {{"sectors=10"}, false, 0x81, 0x01, 0x81},
      {{"sectors=10"}, false, 0x00, 0x01, 0x00},
      // Units end at FFh: of 130 drives a BIOS reports 128.
      {std::vector<std::string>(130, "sectors=1"), false, 0x80, 0x00, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.drives.size() << " drives, unit " << int{c.unit});
    Bench bench(c.drives);
    bench.disk.SetCountFails(c.count_fails);
    BiosRegisters regs;
    regs.set_ah(0x08);
    regs.set_dl(c.unit);
    regs = bench.Call(regs);
    EXPECT_EQ(regs.ah(), c.ah);
    EXPECT_EQ(regs.carry(), c.ah != 0);
    EXPECT_EQ(regs.dl(), c.dl);
  }
}

TEST(BiosDiskTest, ExtensionsCheck) {
  struct Case {
    std::string spec;
    uint8_t unit;
    uint16_t bx_in;
    bool carry;
    uint8_t ah;
    uint16_t bx;
    bool packet_bit;
  };
  // On success AH carries the version and BX comes back with its bytes swapped; on failure AH is
  // 01h and BX stays as passed. With `ext=nopacket` the call still succeeds, so carry alone does
  // not tell a caller that packets work: bit 0 of CX does.
  const std::vector<Case> cases = {
      {"sectors=10", 0x80, 0x55AA, false, 0x30, 0xAA55, true},
      {"sectors=10,ver=21", 0x80, 0x55AA, false, 0x21, 0xAA55, true},
      {"sectors=10,ver=1", 0x80, 0x55AA, false, 0x01, 0xAA55, true},
      {"sectors=10,ext=nopacket", 0x80, 0x55AA, false, 0x30, 0xAA55, false},
      {"sectors=10,ext=no", 0x80, 0x55AA, true, 0x01, 0x55AA, false},
      {"sectors=10", 0x81, 0x55AA, true, 0x01, 0x55AA, false},  // no such unit
      {"sectors=10", 0x80, 0x1234, true, 0x01, 0x1234, false},  // not the check signature
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec + " unit " + std::to_string(c.unit) + " bx " + std::to_string(c.bx_in));
    Bench bench({c.spec});
    BiosRegisters regs;
    regs.set_ah(0x41);
    regs.set_dl(c.unit);
    regs.bx = c.bx_in;
    regs = bench.Call(regs);
    EXPECT_EQ(regs.carry(), c.carry);
    EXPECT_EQ(regs.ah(), c.ah);
    EXPECT_EQ(regs.bx, c.bx);
    EXPECT_EQ((regs.cx & 1) != 0, c.packet_bit);
  }
}

uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Copied rather than read through a cast pointer, as `p` need not be aligned for eight bytes. The
// bytes are taken in host order, so this expects a little-endian host.
uint64_t Quad(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

TEST(BiosDiskTest, DriveParametersFillTheFormAsked) {
  struct Case {
    uint16_t asked;
    uint16_t filled;  // 0: the call fails
  };
  // The caller's size selects the largest of the forms 26, 30 and 66 that fits in it: 29 still
  // gives 26, 65 gives 30 and 256 gives 66. Below 26 nothing fits and the call fails.
  const std::vector<Case> cases = {{26, 26}, {29, 26},  {30, 30}, {65, 30},
                                   {66, 66}, {256, 66}, {25, 0},  {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("asked " + std::to_string(c.asked));
    // Both values need their high bytes: a sector count cut to 32 bits, or a sector size cut to 8,
    // would not match.
    Bench bench({"sectors=9223372036854775807,ss=4096"});
    uint8_t* p = bench.ProgramData();
    // The fill must come before the size is stored, since it covers the first word too. Any byte
    // that is still EEh afterwards was not touched by the call.
    std::memset(p, 0xEE, 256);
    std::memcpy(p, &c.asked, 2);
    BiosRegisters regs;
    regs.set_ah(0x48);
    regs.set_dl(0x80);
    regs.ds = bench.memory.ProgramData().segment;
    regs = bench.Call(regs);
    if (c.filled == 0) {
      EXPECT_TRUE(regs.carry());
      EXPECT_NE(regs.ah(), 0);
      EXPECT_EQ(p[2], 0xEE) << "buffer untouched";
      continue;
    }
    EXPECT_FALSE(regs.carry());
    EXPECT_EQ(regs.ah(), 0);
    // The size word is input and output: the call replaces the size asked with the size filled.
    EXPECT_EQ(Word(p), c.filled);
    EXPECT_EQ(Quad(p + 16), 9223372036854775807u);
    EXPECT_EQ(Word(p + 24), 4096);
    // Offsets start at 0, so the byte at `filled` is the first one behind the form.
    EXPECT_EQ(p[c.filled], 0xEE) << "nothing written past the form";
    if (c.filled >= 30) {
      EXPECT_EQ(Word(p + 26), 0xFFFF);
      EXPECT_EQ(Word(p + 28), 0xFFFF);
    }
    if (c.filled == 66) {
      EXPECT_EQ(Word(p + 30), 0xBEDD);
      uint8_t sum = 0;
      // Adds the 36 bytes 30 to 65 modulo 256; the cast drops the carry at each step.
      for (int k = 30; k < 66; ++k) sum = static_cast<uint8_t>(sum + p[k]);
      EXPECT_EQ(sum, 0) << "device path checksum";
    }
  }
}

TEST(BiosDiskTest, DriveParametersRefused) {
  struct Case {
    std::string spec;
    uint8_t unit;
  };
  const std::vector<Case> cases = {{"sectors=10,params=fail", 0x80},
                                   {"sectors=10,ext=no", 0x80},
                                   {"sectors=10,ext=nopacket", 0x80},
                                   {"sectors=10", 0x81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    Bench bench({c.spec});
    uint8_t* p = bench.ProgramData();
    std::memset(p, 0xEE, 256);
    // Room for the longest form, so that a refusal comes from the drive or the unit and not from
    // the size.
    const uint16_t asked = 66;
    std::memcpy(p, &asked, 2);
    BiosRegisters regs;
    regs.set_ah(0x48);
    regs.set_dl(c.unit);
    regs.ds = bench.memory.ProgramData().segment;
    regs = bench.Call(regs);
    EXPECT_TRUE(regs.carry());
    EXPECT_EQ(regs.ah(), 0x01);
    // A refused call leaves the size asked in place, and the sector count field at 16 keeps its
    // fill.
    EXPECT_EQ(Word(p), 66);
    EXPECT_EQ(p[16], 0xEE);
  }
}

TEST(BiosDiskTest, DriveParametersBufferOutsideMemory) {
  Bench bench({"sectors=10"});
  BiosRegisters regs;
  regs.set_ah(0x48);
  regs.set_dl(0x80);
  regs.ds = 0xFFFF;
  regs.si = 0xFFF0;  // beyond 640 KiB
  regs = bench.Call(regs);
  EXPECT_TRUE(regs.carry());
  EXPECT_EQ(regs.ah(), 0x01);
}

// One packet request and what must come of it.
struct TransferCase {
  std::string name;
  std::string spec;
  uint8_t function;
  uint8_t unit;
  uint64_t lba;
  uint16_t count;
  uint8_t status;
  uint8_t packet_size = 0x10;
};

TEST(BiosDiskTest, PacketRequests) {
  constexpr uint64_t kMax = 9223372036854775807u;
  // A request may end exactly at the drive's end: kMax - 64 plus 64 is kMax, while kMax - 63 plus
  // 64 is one too many. UINT64_MAX plus 2 wraps to 1, which a plain comparison of the sum with 100
  // would let through. A count of 0 succeeds even from sector 500 of 100. Fault ranges include
  // their last sector, so a write at 60 still meets `wbad=50-60`. Eight sectors of 4096 bytes just
  // fill the buffer, nine need 36864 bytes, and a verify ignores the buffer.
  const std::vector<TransferCase> cases = {
      {"read", "sectors=100", 0x42, 0x80, 0, 64, 0x00},
      {"write", "sectors=100", 0x43, 0x80, 36, 64, 0x00},
      {"verify", "sectors=100", 0x44, 0x80, 99, 1, 0x00},
      {"last sector", "sectors=100", 0x42, 0x80, 99, 1, 0x00},
      {"one past the end", "sectors=100", 0x42, 0x80, 99, 2, 0x04},
      {"starts at the end", "sectors=100", 0x44, 0x80, 100, 1, 0x04},
      {"starts far beyond", "sectors=100", 0x43, 0x80, uint64_t{1} << 40, 1, 0x04},
      {"lba + count overflows", "sectors=100", 0x42, 0x80, UINT64_MAX, 2, 0x04},
      {"end of the largest drive", "sectors=9223372036854775807", 0x42, 0x80, kMax - 64, 64, 0},
      {"past the largest drive", "sectors=9223372036854775807", 0x44, 0x80, kMax - 63, 64, 0x04},
      {"count 0", "sectors=100", 0x43, 0x80, 5, 0, 0x00},
      {"count 0 beyond the end", "sectors=100", 0x42, 0x80, 500, 0, 0x00},
      {"no such unit", "sectors=100", 0x42, 0x81, 0, 1, 0x01},
      {"floppy unit", "sectors=100", 0x42, 0x00, 0, 1, 0x01},
      {"packet too short", "sectors=100", 0x42, 0x80, 0, 1, 0x01, 0x0F},
      {"packet size 18h", "sectors=100", 0x42, 0x80, 0, 1, 0x00, 0x18},
      {"no extensions", "sectors=100,ext=no", 0x42, 0x80, 0, 1, 0x01},
      {"no packet interface", "sectors=100,ext=nopacket", 0x43, 0x80, 0, 1, 0x01},
      {"unknown function", "sectors=100", 0x45, 0x80, 0, 1, 0x01},
      {"read fault", "sectors=100,bad=10-20", 0x42, 0x80, 0, 11, 0x10},
      {"verify fault status", "sectors=100,bad=20:BB", 0x44, 0x80, 20, 1, 0xBB},
      {"write fault", "sectors=100,wbad=50-60:CC", 0x43, 0x80, 60, 5, 0xCC},
      {"write beside a read fault", "sectors=100,bad=10", 0x43, 0x80, 10, 1, 0x00},
      {"4096-byte sectors fill the buffer", "sectors=100,ss=4096", 0x42, 0x80, 0, 8, 0x00},
      {"4096-byte sectors overrun the buffer", "sectors=100,ss=4096", 0x42, 0x80, 0, 9, 0x09},
      {"512-byte sectors overrun the buffer", "sectors=100", 0x43, 0x80, 0, 65, 0x09},
      {"verify needs no buffer room", "sectors=100,ss=4096", 0x44, 0x80, 0, 64, 0x00},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({c.spec});
    BiosRegisters regs = bench.Packet(c.function, c.unit, c.lba, c.count, c.packet_size);
    regs.set_carry(c.status == 0);  // the opposite of what must come back
    regs = bench.Call(regs);
    EXPECT_EQ(regs.ah(), c.status);
    EXPECT_EQ(regs.carry(), c.status != 0);
    // The observer sees a transfer that passed every check, just before it reaches the drive.
    const bool reached = c.count != 0 && c.status != 0x01 && c.status != 0x04 && c.status != 0x09;
    // Fatal, because the checks below index the first entry. Statuses that come from a drive's
    // fault, such as 10h or CCh, still count as reached.
    ASSERT_EQ(bench.requests.size(), reached ? 1u : 0u);
    if (reached) {
      EXPECT_EQ(bench.requests[0].function, c.function);
      // Requests number the drives from 0, so unit 80h is drive 0.
      EXPECT_EQ(bench.requests[0].drive, c.unit - 0x80);
      EXPECT_EQ(bench.requests[0].lba, c.lba);
      EXPECT_EQ(bench.requests[0].count, c.count);
    }
  }
}

TEST(BiosDiskTest, WriteThenReadTransfersTheBuffer) {
  Bench bench({"sectors=1000", "sectors=1000,ss=2048"});
  for (uint8_t unit : {0x80, 0x81}) {
    SCOPED_TRACE(unit);
    // Either way 32768 bytes, the whole buffer, at two sector sizes.
    const uint32_t bytes = unit == 0x80 ? 64 * 512 : 16 * 2048;
    const uint16_t count = unit == 0x80 ? 64 : 16;
    // Adding the unit makes the two drives' contents differ at each position: byte 1 is 87h on the
    // first and 88h on the second.
    for (uint32_t k = 0; k < bytes; ++k) bench.Buffer()[k] = static_cast<uint8_t>(k * 7 + unit);
    const std::vector<uint8_t> written(bench.Buffer(), bench.Buffer() + bytes);
    EXPECT_EQ(bench.Call(bench.Packet(0x43, unit, 500, count)).ah(), 0);
    // Without this a read that moved nothing would still find the written bytes in the buffer and
    // pass.
    std::memset(bench.Buffer(), 0, bytes);
    EXPECT_EQ(bench.Call(bench.Packet(0x42, unit, 500, count)).ah(), 0);
    EXPECT_EQ(std::vector<uint8_t>(bench.Buffer(), bench.Buffer() + bytes), written);
  }
  // The drives are separate.
  std::vector<uint8_t> sector(512);
  // Reads the drive directly, past the BIOS. Had both units shared one drive, the later write for
  // 81h would have left 88h here.
  InnermostDrive(bench.disk.DriveAt(0)).Read(500, 1, sector.data());
  EXPECT_EQ(sector[1], static_cast<uint8_t>(7 + 0x80));
}

TEST(BiosDiskTest, RefusedOrFailedRequestsLeaveMemoryAndDriveAlone) {
  Bench bench({"sectors=100,ss=4096,bad=3"});
  std::memset(bench.Buffer(), 0xA5, 32768);
  // Guards the memory behind the buffer: a read of nine sectors would spill 4096 bytes, the size
  // of this block.
  const FarPtr after = *bench.memory.Allocate(4096);
  std::memset(bench.memory.At(after, 4096), 0x5A, 4096);

  EXPECT_EQ(bench.Call(bench.Packet(0x42, 0x80, 0, 9)).ah(), 0x09);  // would run into `after`
  // Sectors 0 to 2 are readable, yet the buffer must stay unchanged as a whole when a later sector
  // fails.
  EXPECT_EQ(bench.Call(bench.Packet(0x42, 0x80, 0, 8)).ah(), 0x10);  // touches bad sector 3
  EXPECT_EQ(bench.Call(bench.Packet(0x44, 0x80, 0, 1)).ah(), 0x00);  // verify moves no data
  EXPECT_EQ(bench.Call(bench.Packet(0x43, 0x80, 0, 9)).ah(), 0x09);
  for (uint32_t k = 0; k < 32768; ++k) ASSERT_EQ(bench.Buffer()[k], 0xA5) << k;
  for (uint32_t k = 0; k < 4096; ++k) ASSERT_EQ(bench.memory.At(after, 4096)[k], 0x5A) << k;
  // Filled with 1 so that the zeros expected below must come from the drive. A refused write that
  // went ahead would have left A5h there.
  std::vector<uint8_t> sector(4096, 1);
  InnermostDrive(bench.disk.DriveAt(0)).Read(0, 1, sector.data());
  EXPECT_EQ(sector, std::vector<uint8_t>(4096, 0)) << "refused write wrote nothing";
}

// A buffer address must lie in a block that was handed out; being below 640 KiB, as 9000:0 is,
// does not suffice.
TEST(BiosDiskTest, BufferOutsideAnyBlockIsRefused) {
  Bench bench({"sectors=100"});
  // 9000:0 lies in free memory that was never handed out.
  BiosRegisters regs = bench.PacketAt(0x42, 0x80, 0, 1, FarPtr{0x9000, 0});
  EXPECT_EQ(bench.Call(regs).ah(), 0x09);
  regs = bench.PacketAt(0x42, 0x80, 0, 1, FarPtr{0xFFFF, 0xFFFF});
  EXPECT_EQ(bench.Call(regs).ah(), 0x09);
}

// The packet itself is valid and only DS:SI is wrong. This gives 01h, unlike a bad data buffer,
// which gives 09h.
TEST(BiosDiskTest, PacketOutsideMemoryIsRefused) {
  Bench bench({"sectors=100"});
  BiosRegisters regs = bench.Packet(0x42, 0x80, 0, 1);
  regs.ds = 0xFFFF;
  regs.si = 0xFFFF;
  EXPECT_EQ(bench.Call(regs).ah(), 0x01);
  EXPECT_TRUE(bench.requests.empty());
}

}  // namespace
}  // namespace zeb
