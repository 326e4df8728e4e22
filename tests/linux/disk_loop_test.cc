// Host drives over loop devices: the kernel's own sector sizes, a read-only device, and a device
// in use by a mounted file system, whose bytes must not change.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/block_drive.h"
#include "platform/linux/host_drives.h"
#include "tests/linux/disk_test_support.h"

namespace zeb {
namespace {

using disktest::AlignedBytes;
using disktest::LoopDevice;
using disktest::PatternSector;
using disktest::ReadWholeFile;
using disktest::TempDir;
using disktest::WritePatternImage;

// GTEST_SKIP returns from the function it is expanded in, so this has to be a macro used in the
// test body itself. In a helper function it would leave only the helper, and the test would run
// on. The loop around it makes it a single statement.
#define SKIP_WITHOUT_LOOP()                               \
  do {                                                    \
    std::string why = disktest::LoopUnavailable();        \
    if (!why.empty()) GTEST_SKIP() << "skipped: " << why; \
  } while (0)

// There is no range check: `from + count` must not go beyond the end of `bytes`.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count)};
}

TEST(DiskLoopTest, GeometryIsTheDevicesOwn) {
  SKIP_WITHOUT_LOOP();
  struct Case {
    uint32_t logical_bytes;
    // The sector size asked for when the drive is opened; 0 takes the device's own.
    uint32_t ss_setting;
    uint32_t sector_bytes;
    uint64_t sectors;
  };
  // Each case covers the same 1 MiB image: 2048 * 512 = 256 * 4096 = 1048576 bytes.
  const Case cases[] = {
      {512, 0, 512, 2048},
      {4096, 0, 4096, 256},
      // A 512-byte device standing for a drive of 4096-byte sectors.
      {512, 4096, 4096, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "logical " << c.logical_bytes << " ss " << c.ss_setting);
    TempDir dir;
    // The pattern is laid out in 4096-byte sectors in every case, so the checks below compare by
    // byte offset in the image and not by the drive's sector number.
    WritePatternImage(dir / "disk.img", 256, 4096);
    // Declared after the directory, so it is destroyed before the directory that holds its image.
    LoopDevice loop(dir / "disk.img", false, c.logical_bytes);
    ASSERT_FALSE(loop.path().empty()) << "losetup failed";
    BlockDriveOpen opened = OpenBlockDrive(loop.path(), c.ss_setting);
    ASSERT_TRUE(opened.drive) << opened.error;
    ASSERT_TRUE(opened.accessible);
    EXPECT_EQ(opened.drive->SectorSize(), c.sector_bytes);
    EXPECT_EQ(opened.drive->SectorCount(), c.sectors);

    AlignedBytes block(32768);
    // 64 sectors of 512 bytes or 8 of 4096, so the same byte ranges are read and written in each
    // case.
    uint32_t per_block = 32768 / c.sector_bytes;
    // The last block of the drive: sector 2048 - 64 = 1984 or 256 - 8 = 248, both at byte 1015808.
    // A wrong sector count or scale would miss it.
    ASSERT_EQ(opened.drive->Read(c.sectors - per_block, per_block, block.data()), 0);
    EXPECT_EQ(block.Vector(), Slice(ReadWholeFile(dir / "disk.img"), 1048576 - 32768, 32768));
    EXPECT_EQ(opened.drive->Verify(0, static_cast<uint32_t>(c.sectors)), 0);

    AlignedBytes fill(32768, 0x6C);
    // The second block, bytes 32768 to 65535, so that there is untouched pattern on both sides to
    // check.
    ASSERT_EQ(opened.drive->Write(per_block, per_block, fill.data()), 0);
    // The drive is closed before the image behind the device is read and compared.
    opened.drive.reset();
    std::vector<uint8_t> after = ReadWholeFile(dir / "disk.img");
    EXPECT_EQ(Slice(after, 32768, 32768), fill.Vector());
    EXPECT_EQ(Slice(after, 0, 4096), PatternSector(0, 4096));
    // The first bytes behind the written block: 65536 / 4096 = pattern sector 16.
    EXPECT_EQ(Slice(after, 65536, 4096), PatternSector(16, 4096));
  }
}

TEST(DiskLoopTest, SectorSizeBelowTheDevicesIsRefused) {
  SKIP_WITHOUT_LOOP();
  TempDir dir;
  WritePatternImage(dir / "disk.img", 16, 4096);
  LoopDevice loop(dir / "disk.img", false, 4096);
  ASSERT_FALSE(loop.path().empty()) << "losetup failed";
  // Sectors smaller than the device's logical blocks are refused at opening: no drive comes back,
  // only the error text.
  BlockDriveOpen opened = OpenBlockDrive(loop.path(), 512);
  EXPECT_FALSE(opened.drive);
  EXPECT_EQ(opened.error, "sector size 512 is smaller than the device's logical block size 4096");
}

TEST(DiskLoopTest, ReadOnlyDeviceRefusesWrites) {
  SKIP_WITHOUT_LOOP();
  TempDir dir;
  WritePatternImage(dir / "disk.img", 512, 512);
  std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
  LoopDevice loop(dir / "disk.img", /*read_only=*/true);
  ASSERT_FALSE(loop.path().empty()) << "losetup failed";
  BlockDriveOpen opened = OpenBlockDrive(loop.path(), 0);
  ASSERT_TRUE(opened.drive) << opened.error;

  AlignedBytes fill(32768, 0x00);
  // The first, second and last blocks of the 512 sectors (448 + 64 = 512), each refused with the
  // same status.
  for (uint64_t lba : {0, 64, 448}) EXPECT_EQ(opened.drive->Write(lba, 64, fill.data()), 0x03);
  AlignedBytes block(32768);
  EXPECT_EQ(opened.drive->Read(64, 64, block.data()), 0);
  EXPECT_EQ(block.Vector(), Slice(before, 64 * 512, 32768));
  EXPECT_EQ(opened.drive->Verify(0, 512), 0);
  opened.drive.reset();
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);
}

TEST(DiskLoopTest, MountedFileSystemRefusesWritesUntilUnmounted) {
  SKIP_WITHOUT_LOOP();
  if (disktest::Run("command -v mkfs.ext4 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "skipped: mkfs.ext4 is not installed";
  }
  TempDir dir, mount_dir;
  WritePatternImage(dir / "fs.img", 8192, 512);
  ASSERT_EQ(disktest::Run("mkfs.ext4 -q -F '" + dir / "fs.img" + "' >/dev/null 2>&1"), 0);
  LoopDevice loop(dir / "fs.img");
  ASSERT_FALSE(loop.path().empty()) << "losetup failed";
  // The drive is opened before the file system is mounted, so the refusal has to come from a check
  // made at the write, not from one made at opening. The same open drive must write again after
  // the unmount.
  BlockDriveOpen opened = OpenBlockDrive(loop.path(), 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes before(32768), after(32768), fill(32768, 0x6C);
  {
    // The mount lasts until the end of this scope; the write behind it depends on that.
    disktest::Mount mount(loop.path(), mount_dir.path());
    ASSERT_TRUE(mount.ok()) << "mount failed";
    ASSERT_EQ(opened.drive->Read(0, 64, before.data()), 0);
    EXPECT_EQ(opened.drive->Write(0, 64, fill.data()), 0x03);
    // Sector 4096 is the middle of the 8192, so the refusal covers more than the start of the file
    // system.
    EXPECT_EQ(opened.drive->Write(4096, 64, fill.data()), 0x03);
    ASSERT_EQ(opened.drive->Read(0, 64, after.data()), 0);
    EXPECT_EQ(after.Vector(), before.Vector());
  }
  // Unmounted, the device is free and the next write goes through.
  EXPECT_EQ(opened.drive->Write(4096, 64, fill.data()), 0);
  ASSERT_EQ(opened.drive->Read(4096, 64, after.data()), 0);
  EXPECT_EQ(after.Vector(), fill.Vector());
}

TEST(DiskLoopTest, MountedPartitionRefusesWritesToTheWholeDisk) {
  SKIP_WITHOUT_LOOP();
  if (disktest::Run("command -v sfdisk >/dev/null 2>&1 && command -v mkfs.ext4 >/dev/null 2>&1") !=
      0) {
    GTEST_SKIP() << "skipped: sfdisk or mkfs.ext4 is not installed";
  }
  TempDir dir, mount_dir;
  WritePatternImage(dir / "disk.img", 16384, 512);
  // The partition starts at sector 2048, 1 MiB into the 8 MiB image, so sector 0 with the
  // partition table lies outside it.
  ASSERT_EQ(disktest::Run("echo 'start=2048, type=83' | sfdisk -q '" + dir / "disk.img" +
                          "' >/dev/null 2>&1"),
            0);
  std::string loop_path =
      disktest::Capture("losetup -f --show -P '" + dir / "disk.img" + "' 2>/dev/null");
  // True only if the output begins with "/dev/loop"; an empty output after a failed losetup ends
  // the test here.
  ASSERT_EQ(loop_path.rfind("/dev/loop", 0), 0u) << "losetup -P failed";
  // Set up before any later skip or failed assertion can leave the test, so the device is detached
  // on those paths too. The drive and the mount are declared after it and are therefore destroyed
  // first.
  struct Detach {
    std::string path;
    ~Detach() { disktest::Run("losetup -d '" + path + "' 2>/dev/null"); }
  } detach{loop_path};
  std::string partition = loop_path + "p1";
  std::string loop_name = loop_path.substr(loop_path.rfind('/') + 1);
  // Sysfs shows whether the kernel knows the partition at all. The node in /dev can appear later,
  // which is why it is waited for separately.
  if (!std::filesystem::exists("/sys/block/" + loop_name + "/" + loop_name + "p1")) {
    GTEST_SKIP() << "skipped: this kernel does not scan partitions of loop devices";
  }
  // At most 50 waits of 0.1 seconds, about 5 seconds in all.
  for (int i = 0; i < 50 && !std::filesystem::exists(partition); ++i) {
    disktest::Run("sleep 0.1");
  }
  if (!std::filesystem::exists(partition)) {
    GTEST_SKIP() << "skipped: no device node " << partition << " appeared";
  }
  ASSERT_EQ(disktest::Run("mkfs.ext4 -q -F '" + partition + "' >/dev/null 2>&1"), 0);

  // The partition and its disk in one list overlap.
  {
    // The table and its drives are gone at the end of this scope, before the disk is opened alone
    // below.
    disktest::CountingClock clock;
    std::string value = loop_path + ";" + partition;
    HostDriveTable table = OpenHostDrives(value.c_str(), clock);
    EXPECT_EQ(table.error, "ZEB_DRIVES entry 2 (\"" + partition +
                               "\"): the same drive as entry 1 (a partition and its disk)");
  }

  BlockDriveOpen opened = OpenBlockDrive(loop_path, 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes before(32768), after(32768), fill(32768, 0x00);
  // Only the partition is mounted, while the drive was opened earlier on the whole disk. The write
  // must be refused although the mounted device is not the one being written.
  disktest::Mount mount(partition, mount_dir.path());
  ASSERT_TRUE(mount.ok()) << "mount failed";
  ASSERT_EQ(opened.drive->Read(0, 64, before.data()), 0);
  EXPECT_EQ(opened.drive->Write(0, 64, fill.data()), 0x03);  // would wipe the partition table
  ASSERT_EQ(opened.drive->Read(0, 64, after.data()), 0);
  EXPECT_EQ(after.Vector(), before.Vector());
}

}  // namespace
}  // namespace zeb
