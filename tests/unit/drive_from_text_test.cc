// Simulated drives from their text description: the grammar, the store, image files, faults and
// timing.
#include "platform/drives/drive_from_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drives/drive_description.h"
#include "platform/drives/drive_layer.h"
#include "platform/drives/sparse_drive.h"

namespace zeb {
namespace {

// Checks simulated drives built from text such as "sectors=100,bad=5": how the items are parsed,
// how data is stored and how faults and time are applied. Most tests go through Make, which hands
// the drive a clock that records time instead of waiting, then read, write or verify and look at
// status, data and recorded seconds. InnermostDrive reaches beneath the fault and timing layers to
// see what was really stored. Sparse drives are also built directly to count their runs, and image
// drives work on temporary files that each test creates.
struct RecordingClock : DriveClock {
  // Keeps one entry per call, so tests can check how often time was spent as well as how much.
  void Spend(double seconds) override { spent.push_back(seconds); }
  std::vector<double> spent;
};

// The drive goes on charging its time to the clock passed in, so the clock must outlive it. A spec
// that fails is reported here and gives a null pointer, which callers check before use where it
// matters.
std::unique_ptr<Drive> Make(const std::string& spec, DriveClock& clock) {
  DriveSpecResult r = MakeDriveFromSpec(spec, clock);
  EXPECT_TRUE(r.drive) << spec << ": " << r.error;
  EXPECT_EQ(r.error, "");
  // The drive is a member of a local object, not a local itself, so without the move the return
  // would try to copy a unique_ptr.
  return std::move(r.drive);
}

// Reads through whatever layers the given drive has, so it can meet faults and adds to the
// recorded time. The EEh fill makes bytes that a read left out stand out, and widening the count
// first keeps the product from overflowing 32 bits.
std::vector<uint8_t> Sectors(Drive& drive, uint64_t lba, uint32_t count) {
  std::vector<uint8_t> bytes(size_t{count} * drive.SectorSize(), 0xEE);
  EXPECT_EQ(drive.Read(lba, count, bytes.data()), 0);
  return bytes;
}

TEST(DriveSpecTest, WellFormedSpecs) {
  using Support = DriveExtensions::Support;
  struct Case {
    std::string spec;
    uint64_t sectors;
    uint32_t sector_size;
    Support support;
    uint8_t version;
    bool params;
  };
  // Left-out items take their defaults: 512-byte sectors, extensions present, version 30h,
  // readable parameters. Items may come in any order, and the version is hexadecimal with one or
  // two digits, so ver=21 is 21h and ver=1 is 01h. Fault and slow items may be given several
  // times.
  const std::vector<Case> cases = {
      {"sectors=1000", 1000, 512, Support::kPresent, 0x30, true},
      {"sectors=0", 0, 512, Support::kPresent, 0x30, true},
      {"sectors=9223372036854775807", 9223372036854775807u, 512, Support::kPresent, 0x30, true},
      {"sectors=8,ss=1024", 8, 1024, Support::kPresent, 0x30, true},
      {"ss=2048,sectors=8", 8, 2048, Support::kPresent, 0x30, true},
      {"sectors=8,ss=4096,ext=yes", 8, 4096, Support::kPresent, 0x30, true},
      {"sectors=8,ext=no", 8, 512, Support::kAbsent, 0x30, true},
      {"sectors=8,ext=nopacket,ver=21", 8, 512, Support::kNoPacket, 0x21, true},
      {"sectors=8,ver=1", 8, 512, Support::kPresent, 0x01, true},
      {"sectors=8,ver=00", 8, 512, Support::kPresent, 0x00, true},
      {"sectors=8,ver=ff", 8, 512, Support::kPresent, 0xFF, true},
      {"sectors=8,params=fail", 8, 512, Support::kPresent, 0x30, false},
      {"sectors=8,bad=1,bad=2-3:bb,wbad=4-5,wbad=6:1,heal,flaky=7:2,flaky=7:1:80", 8, 512,
       Support::kPresent, 0x30, true},
      {"sectors=8,slow=1-2:300,slow=5:0.5,rate=12.5,latency=0", 8, 512, Support::kPresent, 0x30,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    RecordingClock clock;
    auto drive = Make(c.spec, clock);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->SectorCount(), c.sectors);
    EXPECT_EQ(drive->SectorSize(), c.sector_size);
    EXPECT_EQ(drive->Extensions().support, c.support);
    EXPECT_EQ(drive->Extensions().version, c.version);
    EXPECT_EQ(drive->ParametersReadable(), c.params);
  }
}

TEST(DriveSpecTest, ParsedFaultsAndTiming) {
  // A range without a status gets 10h, and a single number is a range of one sector. In
  // flaky=7:3:4 the parts are sector, number of failures and hexadecimal status; slow=40-50:250
  // adds 250 milliseconds.
  DriveDescriptionResult r = ParseDriveSpec(
      "sectors=100,bad=10-20,bad=30:bb,wbad=5,flaky=7:3:4,heal,slow=40-50:250,"
      "rate=50,latency=2.5");
  ASSERT_EQ(r.error, "");
  const DriveDescription& d = r.description;
  // Sizes are asserted before the elements are used, since indexing past the end of a vector is
  // undefined.
  ASSERT_EQ(d.faults.read_faults.size(), 2u);
  EXPECT_EQ(d.faults.read_faults[0].sectors.first, 10u);
  EXPECT_EQ(d.faults.read_faults[0].sectors.last, 20u);
  EXPECT_EQ(d.faults.read_faults[0].status, 0x10);
  EXPECT_EQ(d.faults.read_faults[1].sectors.first, 30u);
  EXPECT_EQ(d.faults.read_faults[1].sectors.last, 30u);
  EXPECT_EQ(d.faults.read_faults[1].status, 0xBB);
  ASSERT_EQ(d.faults.write_faults.size(), 1u);
  EXPECT_EQ(d.faults.write_faults[0].status, 0x10);
  ASSERT_EQ(d.faults.flaky.size(), 1u);
  EXPECT_EQ(d.faults.flaky[0].sector, 7u);
  EXPECT_EQ(d.faults.flaky[0].failures, 3u);
  EXPECT_EQ(d.faults.flaky[0].status, 0x04);
  EXPECT_TRUE(d.faults.heal);
  ASSERT_EQ(d.timing.slow.size(), 1u);
  EXPECT_EQ(d.timing.slow[0].sectors.first, 40u);
  EXPECT_EQ(d.timing.slow[0].extra_ms, 250);
  EXPECT_EQ(d.timing.rate_mb_s, 50);
  EXPECT_EQ(d.timing.latency_ms, 2.5);
}

TEST(DriveSpecTest, MalformedSpecsNameTheItem) {
  struct Case {
    std::string spec;
    std::string error;
  };
  // The message quotes the whole offending item, and for a repetition the later one.
  // 9223372036854775808 is one above the largest size allowed. Status 00 is refused because 0
  // means success, and 100 does not fit in a byte. A number followed by other characters, as in
  // 12x, is refused and not cut short.
  const std::vector<Case> cases = {
      {"ss=513,sectors=5", "bad item 'ss=513'"},
      {"sectors=5,ss=256", "bad item 'ss=256'"},
      {"sectors=", "bad item 'sectors='"},
      {"sectors=-1", "bad item 'sectors=-1'"},
      {"sectors=12x", "bad item 'sectors=12x'"},
      {"sectors=9223372036854775808", "bad item 'sectors=9223372036854775808'"},
      {"sectors=99999999999999999999999", "bad item 'sectors=99999999999999999999999'"},
      {"sectors=5,ext=maybe", "bad item 'ext=maybe'"},
      {"sectors=5,ver=123", "bad item 'ver=123'"},
      {"sectors=5,ver=g", "bad item 'ver=g'"},
      {"sectors=5,params=ok", "bad item 'params=ok'"},
      {"sectors=5,bad=", "bad item 'bad='"},
      {"sectors=5,bad=9-3", "bad item 'bad=9-3'"},
      {"sectors=5,bad=1-2:00", "bad item 'bad=1-2:00'"},
      {"sectors=5,bad=1-2:100", "bad item 'bad=1-2:100'"},
      {"sectors=5,bad=1:2:3", "bad item 'bad=1:2:3'"},
      {"sectors=5,bad=1-", "bad item 'bad=1-'"},
      {"sectors=5,wbad=x", "bad item 'wbad=x'"},
      {"sectors=5,heal=yes", "bad item 'heal=yes'"},
      {"sectors=5,flaky=3", "bad item 'flaky=3'"},
      {"sectors=5,flaky=3:x", "bad item 'flaky=3:x'"},
      {"sectors=5,flaky=3:1:0", "bad item 'flaky=3:1:0'"},
      {"sectors=5,slow=3", "bad item 'slow=3'"},
      {"sectors=5,slow=3:-1", "bad item 'slow=3:-1'"},
      {"sectors=5,slow=3:inf", "bad item 'slow=3:inf'"},
      {"sectors=5,rate=0", "bad item 'rate=0'"},
      {"sectors=5,rate=fast", "bad item 'rate=fast'"},
      {"sectors=5,latency=-2", "bad item 'latency=-2'"},
      {"sectors=5,latency=nan", "bad item 'latency=nan'"},
      {"sectors=5,colour=red", "bad item 'colour=red'"},
      {"sectors=5,heal,heal", "repeated item 'heal'"},
      {"sectors=5,sectors=6", "repeated item 'sectors=6'"},
      {"sectors=5,ss=512,ss=1024", "repeated item 'ss=1024'"},
      {"sectors=5,image=/tmp/x.img", "bad item 'image=/tmp/x.img': 'sectors=5' is given too"},
      {"sectors=5,image=", "bad item 'image='"},
      {"sectors", "bad item 'sectors'"},
      {"sectors=5,", "empty item in drive 'sectors=5,'"},
      {"", "empty item in drive ''"},
      {"ss=1024", "drive 'ss=1024' gives neither sectors= nor image="},
      {"image=/nonexistent/zeb.img",
       "bad item 'image=/nonexistent/zeb.img': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    RecordingClock clock;
    // Building the drive, and not just parsing the text, also covers the system's error for an
    // image that cannot be opened.
    DriveSpecResult r = MakeDriveFromSpec(c.spec, clock);
    EXPECT_FALSE(r.drive);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(SparseDriveTest, UnwrittenSectorsReadAsZeroAndUniformSectorsStayCompact) {
  // The largest drive can be built in a test because storage is taken up by written data, not by
  // the drive's size.
  SparseDrive drive(SparseDrive::kMaxSectors, 512);
  EXPECT_EQ(Sectors(drive, SparseDrive::kMaxSectors - 3, 3), std::vector<uint8_t>(1536, 0));

  // Three sectors of different kinds: sector 1 is all 6Ch, sector 2 counts 0 to 255 twice, and
  // sector 3 is zero. Sectors 1 and 2 are stored; the third reads as zero without being kept.
  std::vector<uint8_t> data(3 * 512, 0x6C);
  for (int k = 0; k < 512; ++k) data[512 + k] = static_cast<uint8_t>(k);  // sector 2 not uniform
  std::fill(data.begin() + 1024, data.end(), 0);                          // sector 3 all zero
  ASSERT_EQ(drive.Write(1, 3, data.data()), 0);
  EXPECT_EQ(drive.StoredSectors(), 2u) << "the zero sector is not kept";
  EXPECT_EQ(Sectors(drive, 1, 3), data);
  EXPECT_EQ(Sectors(drive, 0, 1), std::vector<uint8_t>(512, 0));

  // Overwriting with zeros releases the sectors again.
  const std::vector<uint8_t> zeros(3 * 512, 0);
  ASSERT_EQ(drive.Write(1, 3, zeros.data()), 0);
  EXPECT_EQ(drive.StoredSectors(), 0u);
  EXPECT_EQ(drive.Extents(), 0u);
  EXPECT_EQ(drive.Verify(0, 64), 0);
}

TEST(SparseDriveTest, FillingAWholeDriveKeepsOneRun) {
  SparseDrive drive(1 << 20, 512);
  const std::vector<uint8_t> block(64 * 512, 0x6C);
  // The 2^20 sectors are written in 16384 blocks of 64. Each block has to join the run before it,
  // or thousands of extents would be left.
  for (uint64_t lba = 0; lba < (1 << 20); lba += 64)
    ASSERT_EQ(drive.Write(lba, 64, block.data()), 0);
  EXPECT_EQ(drive.StoredSectors(), uint64_t{1} << 20);
  EXPECT_EQ(drive.Extents(), 1u);

  std::vector<uint8_t> odd(512, 0x6C);
  // One differing byte makes sector 5000 non-uniform and cuts the run into three: 0 to 4999, 5000
  // itself, and 5001 to the end.
  odd[100] = 0;
  ASSERT_EQ(drive.Write(5000, 1, odd.data()), 0);
  EXPECT_EQ(drive.Extents(), 3u);
  EXPECT_EQ(Sectors(drive, 5000, 1), odd);
  EXPECT_EQ(Sectors(drive, 4999, 1), std::vector<uint8_t>(512, 0x6C));
  // Writing 6Ch back must join the sector with both neighbours, not with one side only.
  ASSERT_EQ(drive.Write(5000, 1, block.data()), 0);
  EXPECT_EQ(drive.Extents(), 1u) << "the run is whole again";
}

// Random writes against a plain sector-by-sector model of the drive.
TEST(SparseDriveTest, AgreesWithAPlainModel) {
  // A small drive with tiny sectors makes writes overlap often, so runs are split, joined and
  // replaced again and again.
  constexpr uint64_t kSectors = 300;
  constexpr uint32_t kSize = 16;
  SparseDrive drive(kSectors, kSize);
  std::vector<uint8_t> model(kSectors * kSize, 0);
  uint32_t seed = 12345;
  // Gives a number from 0 to bound - 1; bound must not be 0. The low eight bits are shifted out
  // because they repeat quickly in this kind of generator. The fixed seed makes a failing step
  // fail again at the same place.
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % bound;
  };
  for (int step = 0; step < 3000; ++step) {
    const uint64_t lba = next(kSectors);
    // Keeps the write inside the drive. At sector 299 the bound is 1, next gives 0 and the count
    // is 1.
    const uint32_t count = 1 + next(static_cast<uint32_t>(std::min<uint64_t>(40, kSectors - lba)));
    std::vector<uint8_t> data(size_t{count} * kSize);
    const uint32_t kind = next(4);
    for (size_t k = 0; k < data.size(); ++k) {
      // Three kinds give uniform sectors that can form runs; the fourth mixes the bytes 0, 1 and 2
      // so that sectors are mostly irregular.
      data[k] = kind == 0 ? 0 : kind == 1 ? 0x6C : kind == 2 ? 0xE5 : static_cast<uint8_t>(next(3));
    }
    ASSERT_EQ(drive.Write(lba, count, data.data()), 0);
    std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(lba * kSize));
    const uint64_t from = next(kSectors);
    // Counts from 1 to the sectors left, so the read never passes the end and is never empty.
    const uint32_t n = 1 + next(static_cast<uint32_t>(kSectors - from));
    // Checking a random range after each write reports an error close to the step that caused it.
    ASSERT_EQ(Sectors(drive, from, n),
              std::vector<uint8_t>(model.begin() + static_cast<std::ptrdiff_t>(from * kSize),
                                   model.begin() + static_cast<std::ptrdiff_t>((from + n) * kSize)))
        << "step " << step;
  }
  EXPECT_EQ(Sectors(drive, 0, kSectors), model);
}

TEST(FaultLayerTest, FailedRequestsTouchNeitherBufferNorDrive) {
  RecordingClock clock;
  auto drive = Make("sectors=100,bad=10-12:11,wbad=20", clock);
  std::vector<uint8_t> buffer(8 * 512, 0xA5);
  EXPECT_EQ(drive->Read(5, 8, buffer.data()), 0x11);  // 5..12 touches 10
  // Sectors 5 to 9 were readable, yet none of them may reach the buffer once the request fails.
  EXPECT_EQ(buffer, std::vector<uint8_t>(8 * 512, 0xA5));
  EXPECT_EQ(drive->Verify(12, 1), 0x11);
  // Starts right behind the bad range, as the next read, of sectors 0 to 9, ends right before it.
  // Both edges of 10 to 12 are exact.
  EXPECT_EQ(drive->Verify(13, 80), 0);
  EXPECT_EQ(drive->Read(0, 10, std::vector<uint8_t>(10 * 512).data()), 0);

  EXPECT_EQ(drive->Write(15, 8, buffer.data()), 0x10);  // 15..22 touches 20
  // Sectors 15 to 19 come before the fault at 20, but they must be unwritten too. Reading beneath
  // the layers shows the stored data itself.
  EXPECT_EQ(Sectors(InnermostDrive(*drive), 15, 8), std::vector<uint8_t>(8 * 512, 0));
  EXPECT_EQ(drive->Write(10, 1, buffer.data()), 0) << "a read fault does not stop writes";
  EXPECT_EQ(drive->Read(10, 1, buffer.data()), 0x11) << "without heal the fault stays";
}

TEST(FaultLayerTest, HealRemovesFaultsOfWrittenSectorsOnly) {
  RecordingClock clock;
  auto drive = Make("sectors=100,bad=10-19:10,wbad=30,heal", clock);
  std::vector<uint8_t> sector(2 * 512, 0x6C);
  // The write splits the bad range 10 to 19 into 10 to 13 and 16 to 19.
  ASSERT_EQ(drive->Write(14, 2, sector.data()), 0);  // heals 14 and 15
  struct Case {
    uint64_t lba;
    uint32_t count;
    uint8_t status;
  };
  // The cases probe both sides of the gap. Sectors 14 and 15 alone succeed, but a third sector
  // reaches 16, which is still bad.
  for (const Case& c : std::vector<Case>{{10, 4, 0x10},
                                         {13, 1, 0x10},
                                         {14, 2, 0x00},
                                         {16, 1, 0x10},
                                         {19, 1, 0x10},
                                         {14, 3, 0x10}}) {
    SCOPED_TRACE(c.lba);
    EXPECT_EQ(drive->Verify(c.lba, c.count), c.status);
  }
  EXPECT_EQ(Sectors(*drive, 14, 2), sector);
  // A write that fails heals nothing.
  EXPECT_EQ(drive->Write(30, 1, sector.data()), 0x10);
  // The second try has to fail like the first; success would mean that the refused write had
  // removed its own fault.
  EXPECT_EQ(drive->Write(30, 1, sector.data()), 0x10);
}

TEST(FaultLayerTest, FlakyFailsThatManyTouchingRequestsThenSucceeds) {
  RecordingClock clock;
  // Sector 7 fails three requests with status 80h. Reads, writes and verifies draw on the same
  // count.
  auto drive = Make("sectors=100,flaky=7:3:80", clock);
  std::vector<uint8_t> buffer(512 * 8);
  // Covers sectors 0 to 6 and so uses up none of the three failures; the next three requests do.
  EXPECT_EQ(drive->Verify(0, 7), 0) << "does not touch 7";
  EXPECT_EQ(drive->Read(0, 8, buffer.data()), 0x80);
  EXPECT_EQ(drive->Write(7, 1, buffer.data()), 0x80);
  EXPECT_EQ(drive->Verify(6, 2), 0x80);
  EXPECT_EQ(drive->Verify(7, 1), 0);
  EXPECT_EQ(drive->Read(7, 1, buffer.data()), 0);
}

TEST(TimingLayerTest, RequestTimeIsLatencyPlusBytesAtTheRatePlusSlowRanges) {
  struct Case {
    std::string spec;
    uint64_t lba;
    uint32_t count;
    double seconds;
  };
  // Without rate and latency items a request takes 0.1 ms plus its bytes at 100 million per
  // second; 64 sectors of 512 bytes are 32768 bytes, or 0.32768 ms. A slow range adds its time
  // once per request: sectors 40 to 103 touch four slow sectors and cost 0.3 s extra. Sectors 36
  // to 99 stop just short and cost nothing extra. Two touched ranges add up: 300 ms and 200.5 ms
  // make 0.5005 s.
  const std::vector<Case> cases = {
      {"sectors=1000", 0, 64, 0.0001 + 32768 / 100e6},
      {"sectors=1000,ss=4096", 0, 8, 0.0001 + 32768 / 100e6},
      {"sectors=1000,rate=50,latency=2", 0, 1, 0.002 + 512 / 50e6},
      {"sectors=1000,latency=0,rate=1", 0, 2, 1024 / 1e6},
      {"sectors=1000,slow=100-199:300", 40, 64, 0.0001 + 32768 / 100e6 + 0.3},
      {"sectors=1000,slow=100-199:300", 36, 64, 0.0001 + 32768 / 100e6},
      {"sectors=1000,slow=100-199:300", 200, 64, 0.0001 + 32768 / 100e6},
      {"sectors=1000,slow=100-199:300", 35, 65, 0.0001 + 33280 / 100e6},
      {"sectors=1000,slow=100:300,slow=101:200.5", 100, 2, 0.0001 + 1024 / 100e6 + 0.5005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec + " at " + std::to_string(c.lba));
    for (uint8_t function : {0x42, 0x43, 0x44}) {
      // A fresh clock and drive for each function leave exactly one entry to check. Reads, writes
      // and verifies of the same size must cost the same.
      RecordingClock clock;
      auto drive = Make(c.spec, clock);
      std::vector<uint8_t> buffer(size_t{c.count} * drive->SectorSize());
      if (function == 0x42) drive->Read(c.lba, c.count, buffer.data());
      if (function == 0x43) drive->Write(c.lba, c.count, buffer.data());
      if (function == 0x44) drive->Verify(c.lba, c.count);
      ASSERT_EQ(clock.spent.size(), 1u);
      // The tolerance absorbs rounding from adding the parts in a different order.
      EXPECT_NEAR(clock.spent[0], c.seconds, 1e-12);
    }
  }
}

TEST(TimingLayerTest, FailedRequestsTakeTheirTimeToo) {
  RecordingClock clock;
  auto drive = Make("sectors=100,bad=5,latency=10", clock);
  EXPECT_EQ(drive->Verify(5, 1), 0x10);
  ASSERT_EQ(clock.spent.size(), 1u);
  // The latency of 10 ms and the transfer time of one sector are charged although the verify
  // fails.
  EXPECT_NEAR(clock.spent[0], 0.01 + 512 / 100e6, 1e-12);
}

// An image file in the test's temporary directory, removed at the end.
class ImageFile {
 public:
  explicit ImageFile(size_t bytes, uint8_t fill) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/zeb_image_XXXXXX";
    // mkstemp replaces the six X in place, so path_ holds the real name from here on; it also
    // creates and opens the file.
    const int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    const std::vector<uint8_t> content(bytes, fill);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(bytes));
    close(fd);
  }
  ~ImageFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Opens the file afresh on each call, so it shows what the drive has put into the file and not
  // what the drive would return.
  std::vector<uint8_t> Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

TEST(ImageDriveTest, ReadsAndWritesTheFileInPlace) {
  // 10940 bytes hold ten whole sectors of 1024; the 700 left over do not count.
  ImageFile image(10 * 1024 + 700, 0x11);  // a trailing partial sector is not part of the drive
  RecordingClock clock;
  auto drive = Make("image=" + image.path() + ",ss=1024", clock);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->SectorCount(), 10u);
  EXPECT_EQ(Sectors(*drive, 9, 1), std::vector<uint8_t>(1024, 0x11));

  std::vector<uint8_t> data(2 * 1024);
  // 251 does not divide the sector size, so the two sectors differ: the second begins with 1024 %
  // 251 = 20. Swapped or shifted sectors would be noticed.
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k % 251);
  ASSERT_EQ(drive->Write(3, 2, data.data()), 0);
  EXPECT_EQ(Sectors(*drive, 3, 2), data);
  const std::vector<uint8_t> file = image.Bytes();
  ASSERT_EQ(file.size(), 10 * 1024 + 700u);
  // Sectors 3 and 4 are bytes 3072 to 5119 of the file. The bytes on either side, and the file's
  // length with its odd tail, must stay as they were.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 3 * 1024, file.begin() + 5 * 1024), data);
  EXPECT_EQ(file[3 * 1024 - 1], 0x11);
  EXPECT_EQ(file[5 * 1024], 0x11);
  EXPECT_EQ(drive->Verify(0, 10), 0);
  // The four are the read of sector 9, the write, the read back and the verify; reading the file
  // directly takes no drive time.
  EXPECT_EQ(clock.spent.size(), 4u) << "image drives take their time like any drive";
}

TEST(ImageDriveTest, ShrunkenFileFailsWithoutTouchingTheBuffer) {
  ImageFile image(8 * 512, 0x22);
  RecordingClock clock;
  auto drive = Make("image=" + image.path(), clock);
  ASSERT_TRUE(drive);
  // Half of the eight sectors vanish after the drive was opened.
  ASSERT_EQ(truncate(image.path().c_str(), 4 * 512), 0);
  std::vector<uint8_t> buffer(2 * 512, 0xA5);
  // Sector 3 is still in the file and sector 4 is not. The request fails as a whole, and even the
  // part that could be read stays out of the buffer.
  EXPECT_EQ(drive->Read(3, 2, buffer.data()), 0x04);
  EXPECT_EQ(buffer, std::vector<uint8_t>(2 * 512, 0xA5));
  EXPECT_EQ(drive->Verify(6, 1), 0x04);
}

TEST(ImageDriveTest, ReadOnlyFileRefusesWrites) {
  // Root may write to a file regardless of its mode, so the refusal could not be seen.
  if (geteuid() == 0) GTEST_SKIP() << "skipped: as root, file permissions do not stop writes";
  ImageFile image(4 * 512, 0x33);
  ASSERT_EQ(chmod(image.path().c_str(), 0444), 0);
  RecordingClock clock;
  // Opening a file without write permission still gives a usable drive; the refusal comes with the
  // write, as status 03h.
  auto drive = Make("image=" + image.path(), clock);
  ASSERT_TRUE(drive);
  std::vector<uint8_t> buffer(512, 0);
  EXPECT_EQ(drive->Write(0, 1, buffer.data()), 0x03);
  EXPECT_EQ(Sectors(*drive, 0, 1), std::vector<uint8_t>(512, 0x33));
}

TEST(ImageDriveTest, DirectoryIsRefused) {
  RecordingClock clock;
  DriveSpecResult r = MakeDriveFromSpec("image=/tmp", clock);
  EXPECT_FALSE(r.drive);
  // Refused when the drive is made, with the system's own error text, so no later request has to
  // deal with it.
  EXPECT_EQ(r.error, "bad item 'image=/tmp': Is a directory");
}

}  // namespace
}  // namespace zeb
