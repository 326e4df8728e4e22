// Host drives meeting real kernel I/O errors and delays: a loop device over a file of the tests'
// fault file system (tests/host/faultfs.py), which fails or stalls chosen sectors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/disk/block_drive.h"
#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::AlignedBytes;
using disktest::FaultFs;
using disktest::LoopDevice;
using disktest::PatternSector;
using disktest::PatternSectors;
using disktest::ReadWholeFile;
using disktest::TempDir;
using disktest::WritePatternImage;

constexpr uint64_t kSectors = 2048;

// A pattern image served by the fault file system with `faults`, and a loop device on it. The
// members are destroyed in reverse: the loop device goes before the file system it stands on.
class FaultyDisk {
 public:
  explicit FaultyDisk(const std::vector<std::string>& faults)
      : image_(MakeImage(dir_)),
        fs_(image_, dir_ / "mnt", WithLog(faults, dir_ / "faults.log")),
        loop_(fs_.ok() ? fs_.file() : dir_ / "none") {}

  std::string Problem() const {
    if (!fs_.ok()) return "the fault file system did not come up";
    if (loop_.path().empty()) return "losetup over the fault file system failed";
    return "";
  }
  const std::string& device() const { return loop_.path(); }
  const std::string& image() const { return image_; }
  FaultFs& fs() { return fs_; }
  std::string Log() const {
    std::ifstream in(dir_ / "faults.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  static std::string MakeImage(const TempDir& dir) {
    std::filesystem::create_directories(dir / "mnt");
    WritePatternImage(dir / "disk.img", kSectors, 512);
    return dir / "disk.img";
  }
  static std::vector<std::string> WithLog(std::vector<std::string> faults, const std::string& log) {
    faults.push_back("--log");
    faults.push_back(log);
    return faults;
  }

  TempDir dir_;
  std::string image_;
  FaultFs fs_;
  LoopDevice loop_;
};

#define SKIP_WITHOUT_FAULTS()                              \
  do {                                                     \
    std::string why = disktest::LoopUnavailable();         \
    if (why.empty()) why = disktest::FaultFsUnavailable(); \
    if (!why.empty()) GTEST_SKIP() << "skipped: " << why;  \
  } while (0)

TEST(DiskFaultTest, UnreadableSectorsAreUncorrectableErrors) {
  SKIP_WITHOUT_FAULTS();
  FaultyDisk disk({"--read-fail", "1000-1001"});
  ASSERT_EQ(disk.Problem(), "");
  BlockDriveOpen opened = OpenBlockDrive(disk.device(), 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  Drive& drive = *opened.drive;
  struct Case {
    uint64_t lba;
    uint32_t count;
    uint8_t status;
  };
  const Case cases[] = {
      {960, 64, 0x10},  // a block that holds the failing sectors
      {1000, 1, 0x10}, {1001, 1, 0x10},  {999, 1, 0x00},
      {1002, 1, 0x00}, {1024, 64, 0x00}, {0, 64, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sectors " << c.lba << "+" << c.count);
    AlignedBytes block(c.count * 512);
    EXPECT_EQ(drive.Read(c.lba, c.count, block.data()), c.status);
    if (c.status == 0) {
      EXPECT_EQ(block.Vector(), PatternSectors(c.lba, c.count, 512));
    }
    EXPECT_EQ(drive.Verify(c.lba, c.count), c.status);
  }
  EXPECT_NE(disk.Log().find("read-fail"), std::string::npos);
}

TEST(DiskFaultTest, FailedWriteIsAWriteFaultAndChangesNothing) {
  SKIP_WITHOUT_FAULTS();
  FaultyDisk disk({"--write-fail", "500"});
  ASSERT_EQ(disk.Problem(), "");
  std::vector<uint8_t> before = ReadWholeFile(disk.image());
  BlockDriveOpen opened = OpenBlockDrive(disk.device(), 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes fill(64 * 512, 0x6C);
  EXPECT_EQ(opened.drive->Write(448, 64, fill.data()), 0xCC);
  EXPECT_EQ(opened.drive->Write(500, 1, fill.data()), 0xCC);
  // A write beside the fault goes through.
  EXPECT_EQ(opened.drive->Write(512, 64, fill.data()), 0x00);
  opened.drive.reset();
  std::vector<uint8_t> after = ReadWholeFile(disk.image());
  std::vector<uint8_t> expected = before;
  std::fill(expected.begin() + 512 * 512, expected.begin() + 576 * 512, 0x6C);
  // The failed writes left sector 500 as it was (what the kernel split off around it may land).
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 500 * 512, after.begin() + 501 * 512),
            PatternSector(500, 512));
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 512 * 512, after.end()),
            std::vector<uint8_t>(expected.begin() + 512 * 512, expected.end()));
  EXPECT_NE(disk.Log().find("write-fail"), std::string::npos);
}

TEST(DiskFaultTest, StalledSectorIsReadAfterTheDelay) {
  SKIP_WITHOUT_FAULTS();
  FaultyDisk disk({"--stall", "700-700:0.5"});
  ASSERT_EQ(disk.Problem(), "");
  BlockDriveOpen opened = OpenBlockDrive(disk.device(), 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes block(64 * 512);
  EXPECT_EQ(opened.drive->Read(640, 64, block.data()), 0);
  EXPECT_EQ(block.Vector(), PatternSectors(640, 64, 512));
  EXPECT_NE(disk.Log().find("stall"), std::string::npos);
}

TEST(DiskFaultTest, DeviceThatVanishesFailsEveryLaterRequest) {
  SKIP_WITHOUT_FAULTS();
  FaultyDisk disk({});
  ASSERT_EQ(disk.Problem(), "");
  BlockDriveOpen opened = OpenBlockDrive(disk.device(), 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  Drive& drive = *opened.drive;
  AlignedBytes block(64 * 512);
  ASSERT_EQ(drive.Read(0, 64, block.data()), 0);

  disk.fs().Kill();  // the server dies, as a disk that is pulled
  for (uint64_t lba : {64, 1024, 1984}) {
    SCOPED_TRACE(lba);
    EXPECT_NE(drive.Read(lba, 64, block.data()), 0);
    EXPECT_NE(drive.Verify(lba, 64), 0);
    EXPECT_NE(drive.Write(lba, 64, block.data()), 0);
  }
}

}  // namespace
}  // namespace zeb
