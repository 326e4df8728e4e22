// The sector-number stamp in the pattern buffer and the byte comparison of two buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/sector_content.h"
#include "platform/sim/sim_pc.h"

namespace zeb {
namespace {

// A RunState on a simulated PC with its two transfer buffers, PatternBuffer filled with `fill`.
class Buffers {
 public:
  Buffers(uint16_t sector_size, uint8_t fill) : pc_(SimMachine{}), st_(pc_) {
    for (TransferBuffer* buffer : {&st_.ReadBuffer, &st_.PatternBuffer}) {
      buffer->address = *pc_.Memory().Allocate(BlockSize);
      buffer->data = pc_.Memory().At(buffer->address, BlockSize);
    }
    st_.sectorSize = sector_size;
    st_.sectorsPerBlock = static_cast<uint8_t>(BlockSize / sector_size);
    std::memset(st_.PatternBuffer.data, fill, BlockSize);
  }
  RunState& st() { return st_; }
  // Sector image k of PatternBuffer.
  std::vector<uint8_t> Image(size_t k) const {
    const uint8_t* at = st_.PatternBuffer.data + k * st_.sectorSize;
    return std::vector<uint8_t>(at, at + st_.sectorSize);
  }

 private:
  SimPc pc_;
  RunState st_;
};

// What sector `number` holds: the fill byte, with " number " from byte 16.
std::vector<uint8_t> Stamped(uint64_t number, uint16_t sector_size, uint8_t fill) {
  std::vector<uint8_t> image(sector_size, fill);
  const std::string text = " " + std::to_string(number) + " ";
  std::memcpy(image.data() + 16, text.data(), text.size());
  return image;
}

TEST(StampTest, EachImageOfTheBlockCarriesItsOwnNumber) {
  struct Case {
    uint64_t first;
    uint64_t count;
    uint16_t sector_size;
    uint8_t fill;
  };
  const std::vector<Case> cases = {
      {0, 1, 512, 0x6C},                     // sector 0: 20h 30h 20h at 16 to 18
      {1234, 1, 512, 0x6C},                  // the example of the layout
      {960, 64, 512, 0x00},                  // 999 and 1000 within one block
      {9, 2, 1024, 0xFF},                    // 9 and 10
      {99999992, 8, 4096, 0x20},             // 8 and then 9 digits; fill byte blank
      {123456789012345678, 16, 2048, 0xA5},  // 18 digits
      {4611686018427387900, 8, 4096, 0x6C},  // 19 digits: the stamp ends at offset 36
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.count));
    Buffers b(c.sector_size, c.fill);
    StampSectorNumbers(b.st(), static_cast<SectorNumber>(c.first),
                       static_cast<SectorNumber>(c.count));
    for (uint64_t k = 0; k < c.count; ++k) {
      EXPECT_EQ(b.Image(k), Stamped(c.first + k, c.sector_size, c.fill)) << "image " << k;
    }
    // The images behind the block keep the fill byte.
    for (size_t k = c.count; k < BlockSize / c.sector_size; ++k) {
      EXPECT_EQ(b.Image(k), std::vector<uint8_t>(c.sector_size, c.fill)) << "image " << k;
    }
  }
}

TEST(StampTest, TheSpanningBlockHoldsNineHundredNinetyNineAndThenOneThousand) {
  Buffers b(512, 0x6C);
  StampSectorNumbers(b.st(), 999, 2);
  const std::vector<uint8_t> first = b.Image(0), second = b.Image(1);
  EXPECT_EQ(std::string(first.begin() + 16, first.begin() + 21), " 999 ");
  EXPECT_EQ(first[21], 0x6C);
  EXPECT_EQ(std::string(second.begin() + 16, second.begin() + 22), " 1000 ");
  EXPECT_EQ(second[22], 0x6C);
}

// One buffer serves a whole run: the numbers only grow, so each stamp covers the one before.
TEST(StampTest, LaterBlocksOverwriteTheStampsOfEarlierOnesWithoutARefill) {
  Buffers b(512, 0x6C);
  for (uint64_t first : {0, 64, 128, 960, 1024, 99968, 100032}) {
    StampSectorNumbers(b.st(), static_cast<SectorNumber>(first), 64);
    for (size_t k = 0; k < 64; ++k) {
      ASSERT_EQ(b.Image(k), Stamped(first + k, 512, 0x6C)) << first << " image " << k;
    }
  }
}

TEST(StampTest, BuffersEqualComparesTheFirstCountBytes) {
  struct Case {
    std::string name;
    size_t differing_byte;  // SIZE_MAX: none
    uint16_t count;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"equal", SIZE_MAX, 32768, true},       {"nothing compared", 0, 0, true},
      {"first byte", 0, 32768, false},        {"last byte", 32767, 32768, false},
      {"last byte compared", 99, 100, false}, {"behind the count", 100, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> a(32768, 0x6C), b(32768, 0x6C);
    if (c.differing_byte != SIZE_MAX) b[c.differing_byte] ^= 0x01;
    EXPECT_EQ(BuffersEqual(a.data(), b.data(), c.count), c.equal);
  }
}

}  // namespace
}  // namespace zeb
