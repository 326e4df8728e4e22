// Host drives over loop devices: the kernel's own sector sizes, a read-only device, a device in
// use by a mounted file system, and image files that loop devices stand on, whose bytes must not
// change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/disk/block_drive.h"
#include "platform/linux/drives/drive_files.h"
#include "platform/linux/drives/host_drives.h"
#include "platform/linux/guard/record_target.h"
#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::AlignedBytes;
using disktest::LoopDevice;
using disktest::PatternSector;
using disktest::ReadWholeFile;
using disktest::TempDir;
using disktest::WritePatternImage;

// Positions are bytes, not sectors, so sector 64 of a 512-byte drive starts at 64 * 512 = 32768.
// The iterators are not checked: callers keep `from + count` within the vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count)};
}

TEST(DiskLoopTest, GeometryIsTheDevicesOwn) {
  SKIP_WITHOUT_LOOP();
  struct Case {
    uint32_t logical_bytes;
    // Passed to OpenBlockDrive: 0 keeps the device's own logical size, another value sets the size
    // the drive shows.
    uint32_t ss_setting;
    uint32_t sector_bytes;
    uint64_t sectors;
  };
  // Each case lays the same image of 256 * 4096 = 1048576 bytes under the device, so the expected
  // count is that size over the sector size shown: 2048 sectors of 512 bytes or 256 of 4096.
  const Case cases[] = {
      {512, 0, 512, 2048},
      {4096, 0, 4096, 256},
      // A 512-byte device standing for a drive of 4096-byte sectors.
      {512, 4096, 4096, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "logical " << c.logical_bytes << " ss " << c.ss_setting);
    TempDir dir;
    WritePatternImage(dir / "disk.img", 256, 4096);
    LoopDevice loop(dir / "disk.img", false, c.logical_bytes);
    ASSERT_FALSE(loop.path().empty()) << "losetup failed";
    BlockDriveOpen opened = OpenBlockDrive(loop.path(), c.ss_setting);
    ASSERT_TRUE(opened.drive) << opened.error;
    ASSERT_TRUE(opened.accessible);
    EXPECT_EQ(opened.drive->SectorSize(), c.sector_bytes);
    EXPECT_EQ(opened.drive->SectorCount(), c.sectors);

    AlignedBytes block(32768);
    // 64 sectors of 512 bytes or 8 of 4096. The transfers below therefore cover the same bytes of
    // the image in each case, and the expected slices need no case of their own.
    uint32_t per_block = 32768 / c.sector_bytes;
    // The last block of the drive, ending exactly at its last sector: 2048 - 64 = 1984 and 256 - 8
    // = 248 both start at byte 1015808. A wrong factor between drive and device sectors would miss
    // it or run past the end.
    ASSERT_EQ(opened.drive->Read(c.sectors - per_block, per_block, block.data()), 0);
    EXPECT_EQ(block.Vector(), Slice(ReadWholeFile(dir / "disk.img"), 1048576 - 32768, 32768));
    EXPECT_EQ(opened.drive->Verify(0, static_cast<uint32_t>(c.sectors)), 0);

    AlignedBytes fill(32768, 0x6C);
    ASSERT_EQ(opened.drive->Write(per_block, per_block, fill.data()), 0);
    // The image is read next through the file beneath the device, so the drive is closed first:
    // data still held on the device's side could be missing there.
    opened.drive.reset();
    std::vector<uint8_t> after = ReadWholeFile(dir / "disk.img");
    EXPECT_EQ(Slice(after, 32768, 32768), fill.Vector());
    // The write covered bytes 32768 to 65535. The start of the image and the first bytes after the
    // write (65536 = 16 * 4096) must still hold the pattern, which was laid in 4096-byte sectors
    // whatever the device reports.
    EXPECT_EQ(Slice(after, 0, 4096), PatternSector(0, 4096));
    EXPECT_EQ(Slice(after, 65536, 4096), PatternSector(16, 4096));
  }
}

// A setting can join device sectors into larger ones, as 512 to 4096 does above, but cannot split
// them. The refusal comes at the open, with no drive and a text that names both sizes.
TEST(DiskLoopTest, SectorSizeBelowTheDevicesIsRefused) {
  SKIP_WITHOUT_LOOP();
  TempDir dir;
  WritePatternImage(dir / "disk.img", 16, 4096);
  LoopDevice loop(dir / "disk.img", false, 4096);
  ASSERT_FALSE(loop.path().empty()) << "losetup failed";
  BlockDriveOpen opened = OpenBlockDrive(loop.path(), 512);
  EXPECT_FALSE(opened.drive);
  EXPECT_EQ(opened.error, "sector size 512 is smaller than the device's logical block size 4096");
}

// A read-only device still opens as a drive, and reads and verifies work. The refusal is the
// result of Write itself, 0x03, so callers must look at that result and not only at the open.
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
  // The first block, one inside and the last one (448 + 64 = 512, the whole drive), so that no
  // position gets through.
  for (uint64_t lba : {0, 64, 448}) EXPECT_EQ(opened.drive->Write(lba, 64, fill.data()), 0x03);
  AlignedBytes block(32768);
  EXPECT_EQ(opened.drive->Read(64, 64, block.data()), 0);
  EXPECT_EQ(block.Vector(), Slice(before, 64 * 512, 32768));
  EXPECT_EQ(opened.drive->Verify(0, 512), 0);
  opened.drive.reset();
  // Compared once the drive is closed, so that a write held back until then would show as well.
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);
}

// The drive is opened before the mount and stays open across it, so the refusal has to be decided
// at each write and not once at the open. It also shows that an open drive that has not written
// does not keep the device from being mounted.
TEST(DiskLoopTest, MountedFileSystemRefusesWritesUntilUnmounted) {
  SKIP_WITHOUT_LOOP();
  if (!disktest::Have("mkfs.ext4")) {
    GTEST_SKIP() << "skipped: mkfs.ext4 is not installed";
  }
  TempDir dir, mount_dir;
  // Only the size matters here, 8192 * 512 bytes = 4 MiB: mkfs.ext4 then lays its file system over
  // the pattern.
  WritePatternImage(dir / "fs.img", 8192, 512);
  ASSERT_EQ(disktest::Run("mkfs.ext4 -q -F '" + dir / "fs.img" + "' >/dev/null 2>&1"), 0);
  LoopDevice loop(dir / "fs.img");
  ASSERT_FALSE(loop.path().empty()) << "losetup failed";
  // Declared after `loop` and so destroyed before it: the drive lets go of the device before the
  // loop device is detached.
  BlockDriveOpen opened = OpenBlockDrive(loop.path(), 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes before(32768), after(32768), fill(32768, 0x6C);
  {
    disktest::Mount mount(loop.path(), mount_dir.path());
    ASSERT_TRUE(mount.ok()) << "mount failed";
    // Taken after mounting, since mounting can itself change the superblock. A copy from before
    // the mount could differ without any write by the drive.
    ASSERT_EQ(opened.drive->Read(0, 64, before.data()), 0);
    EXPECT_EQ(opened.drive->Write(0, 64, fill.data()), 0x03);
    // Sector 4096 lies 2 MiB into the device, far from the first block: the refusal holds for the
    // device as a whole, not for certain sectors.
    EXPECT_EQ(opened.drive->Write(4096, 64, fill.data()), 0x03);
    ASSERT_EQ(opened.drive->Read(0, 64, after.data()), 0);
    EXPECT_EQ(after.Vector(), before.Vector());
  }
  // Unmounted, the device is free and the next write goes through.
  EXPECT_EQ(opened.drive->Write(4096, 64, fill.data()), 0);
  ASSERT_EQ(opened.drive->Read(4096, 64, after.data()), 0);
  EXPECT_EQ(after.Vector(), fill.Vector());
}

// The partition starts at sector 2048, 1 MiB into the disk, while the write goes to sectors 0 to
// 63. It touches nothing inside the mounted file system and must be refused all the same, because
// the disk carries a partition in use.
TEST(DiskLoopTest, MountedPartitionRefusesWritesToTheWholeDisk) {
  SKIP_WITHOUT_LOOP();
  if (!disktest::Have("sfdisk") || !disktest::Have("mkfs.ext4")) {
    GTEST_SKIP() << "skipped: sfdisk or mkfs.ext4 is not installed";
  }
  TempDir dir, mount_dir;
  WritePatternImage(dir / "disk.img", 16384, 512);
  ASSERT_EQ(disktest::Run("echo 'start=2048, type=83' | sfdisk -q '" + dir / "disk.img" +
                          "' >/dev/null 2>&1"),
            0);
  // Set up by hand because LoopDevice does not pass -P, which asks the kernel to scan the
  // partition table.
  std::string loop_path =
      disktest::Capture("losetup -f --show -P '" + dir / "disk.img" + "' 2>/dev/null");
  ASSERT_EQ(loop_path.rfind("/dev/loop", 0), 0u) << "losetup -P failed";
  // Detaches on every way out, including the skips and failed assertions below. It is declared
  // before the drive and the mount, so both are gone by the time losetup -d runs.
  struct Detach {
    std::string path;
    ~Detach() { disktest::Run("losetup -d '" + path + "' 2>/dev/null"); }
  } detach{loop_path};
  std::string partition = loop_path + "p1";
  std::string loop_name = loop_path.substr(loop_path.rfind('/') + 1);
  // The sysfs entry tells whether the kernel found the partition at all. The node under /dev can
  // appear later, so it is waited for separately, up to 50 * 0.1 = 5 seconds.
  if (!std::filesystem::exists("/sys/block/" + loop_name + "/" + loop_name + "p1")) {
    GTEST_SKIP() << "skipped: this kernel does not scan partitions of loop devices";
  }
  for (int i = 0; i < 50 && !std::filesystem::exists(partition); ++i) {
    disktest::Run("sleep 0.1");
  }
  if (!std::filesystem::exists(partition)) {
    GTEST_SKIP() << "skipped: no device node " << partition << " appeared";
  }
  ASSERT_EQ(disktest::Run("mkfs.ext4 -q -F '" + partition + "' >/dev/null 2>&1"), 0);

  // The partition and its disk in one list overlap.
  {
    disktest::CountingClock clock;
    std::string value = loop_path + ";" + partition;
    HostDriveTable table = OpenHostDrives(value.c_str(), clock);
    EXPECT_EQ(table.error, "ZEB_DRIVES entry 2 (\"" + partition +
                               "\"): the same drive as entry 1 (a partition and its disk)");
  }

  BlockDriveOpen opened = OpenBlockDrive(loop_path, 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes before(32768), after(32768), fill(32768, 0x00);
  disktest::Mount mount(partition, mount_dir.path());
  ASSERT_TRUE(mount.ok()) << "mount failed";
  ASSERT_EQ(opened.drive->Read(0, 64, before.data()), 0);
  EXPECT_EQ(opened.drive->Write(0, 64, fill.data()), 0x03);  // would wipe the partition table
  ASSERT_EQ(opened.drive->Read(0, 64, after.data()), 0);
  EXPECT_EQ(after.Vector(), before.Vector());
}

// The loop device would see its contents change beneath it, so a read-only one blocks writes to
// the image just as a writable one does.
TEST(DiskLoopTest, ImageThatALoopDeviceStandsOnIsNotWritten) {
  SKIP_WITHOUT_LOOP();
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only loop device" : "loop device");
    TempDir dir;
    WritePatternImage(dir / "disk.img", 512, 512);
    std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
    // Opened before the loop device exists: the check belongs to the first write.
    BlockDriveOpen image = OpenBlockDrive(dir / "disk.img", 0);
    ASSERT_TRUE(image.drive) << image.error;
    AlignedBytes fill(32768, 0x6C);
    {
      // The inner scope matters: its end runs the destructor, which waits for the kernel to let go
      // of the file. Without that wait the write after the scope could still find it in use.
      LoopDevice loop(dir / "disk.img", read_only);
      ASSERT_FALSE(loop.path().empty()) << "losetup failed";
      EXPECT_EQ(image.drive->Write(0, 64, fill.data()), 0x03);
      EXPECT_EQ(image.drive->Write(448, 64, fill.data()), 0x03);
      EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);
    }
    // Detached, the file is free again.
    EXPECT_EQ(image.drive->Write(64, 64, fill.data()), 0);
    std::vector<uint8_t> after = ReadWholeFile(dir / "disk.img");
    EXPECT_EQ(Slice(after, 64 * 512, 32768), fill.Vector());
    EXPECT_EQ(Slice(after, 0, 32768), Slice(before, 0, 32768));
  }
}

TEST(DiskLoopTest, ImageAndItsLoopDeviceAreNeverWrittenAtOnce) {
  SKIP_WITHOUT_LOOP();
  TempDir dir;
  WritePatternImage(dir / "disk.img", 512, 512);
  // A running model of the file: each write that must succeed is repeated here, and refused ones
  // are not, so one comparison finds both lost and unwanted writes.
  std::vector<uint8_t> expected = ReadWholeFile(dir / "disk.img");
  AlignedBytes image_fill(32768, 0x11), loop_fill(32768, 0x22);

  // A first run writes the image; a loop device is set up over it meanwhile.
  BlockDriveOpen image = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(image.drive) << image.error;
  ASSERT_EQ(image.drive->Write(0, 64, image_fill.data()), 0);
  std::fill(expected.begin(), expected.begin() + 32768, 0x11);
  LoopDevice loop(dir / "disk.img");
  ASSERT_FALSE(loop.path().empty()) << "losetup failed";

  // A second run on the loop device finds the file held.
  BlockDriveOpen device = OpenBlockDrive(loop.path(), 0);
  ASSERT_TRUE(device.drive) << device.error;
  // Sectors 64 to 127 do not overlap the 0 to 63 written through the image. The hold is on the
  // whole file, not on the range written.
  EXPECT_EQ(device.drive->Write(64, 64, loop_fill.data()), 0x03);
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), expected);

  // Once the first run has ended, the loop device is written and holds the file in turn.
  image.drive.reset();
  // The same drive object that was refused above succeeds now: a refusal is not remembered, and
  // the next write tries again.
  ASSERT_EQ(device.drive->Write(64, 64, loop_fill.data()), 0);
  std::fill(expected.begin() + 32768, expected.begin() + 65536, 0x22);
  BlockDriveOpen again = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(again.drive) << again.error;
  EXPECT_EQ(again.drive->Write(128, 64, image_fill.data()), 0x03);
  {
    // A read lock conflicts only with a write lock, so the failure shows that a write lock
    // covering byte 201 is held on the image while the loop drive is writing. Programs that lock
    // only a few bytes are thus kept out too.
    disktest::LockHolder other(dir / "disk.img", disktest::LockKind::kOfdReadRange);
    EXPECT_FALSE(other.ok());
  }
  device.drive.reset();
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), expected);
}

TEST(DiskLoopTest, LoopDeviceIsNotWrittenWhileAnotherStandsOnTheSameStorage) {
  SKIP_WITHOUT_LOOP();
  TempDir dir;
  WritePatternImage(dir / "disk.img", 512, 512);
  std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
  AlignedBytes fill(32768, 0x6C);
  {
    // A second loop device over the file could carry a mounted file system: the exclusive open
    // of the first does not see it.
    LoopDevice first(dir / "disk.img"), second(dir / "disk.img");
    ASSERT_FALSE(first.path().empty() || second.path().empty()) << "losetup failed";
    BlockDriveOpen opened = OpenBlockDrive(first.path(), 0);
    ASSERT_TRUE(opened.drive) << opened.error;
    EXPECT_EQ(opened.drive->Write(0, 64, fill.data()), 0x03);
  }
  // Both loop devices are detached by now, so the file shows whatever either of them would have
  // let through.
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);

  // A loop device over another block device holds that device exclusively while it writes.
  LoopDevice lower(dir / "disk.img");
  ASSERT_FALSE(lower.path().empty()) << "losetup failed";
  // A stack of two: the upper device's backing file is the lower device's node. Reverse
  // destruction detaches the upper one first, which frees the lower.
  LoopDevice upper(lower.path());
  ASSERT_FALSE(upper.path().empty()) << "losetup failed";
  BlockDriveOpen top = OpenBlockDrive(upper.path(), 0);
  BlockDriveOpen bottom = OpenBlockDrive(lower.path(), 0);
  ASSERT_TRUE(top.drive && bottom.drive);
  // The order decides who is refused: the first to write becomes the holder. The write to the
  // lower device then fails although it aims at other sectors.
  ASSERT_EQ(top.drive->Write(0, 64, fill.data()), 0);
  EXPECT_EQ(bottom.drive->Write(64, 64, fill.data()), 0x03);
  // The upper device writes into the lower one's page cache; the flush takes it to the file.
  EXPECT_EQ(top.drive->Flush(), 0);
  top.drive.reset();
  bottom.drive.reset();
  std::vector<uint8_t> after = ReadWholeFile(dir / "disk.img");
  EXPECT_EQ(Slice(after, 0, 32768), fill.Vector());
  // The remaining 262144 - 32768 = 229376 bytes, among them the block refused to the lower device,
  // must be unchanged.
  EXPECT_EQ(Slice(after, 32768, before.size() - 32768),
            Slice(before, 32768, before.size() - 32768));
}

TEST(DiskLoopTest, EntriesThatReachOneStorageStopBeforeTheScreen) {
  SKIP_WITHOUT_LOOP();
  TempDir dir;
  WritePatternImage(dir / "disk.img", 512, 512);
  LoopDevice loop(dir / "disk.img"), second(dir / "disk.img");
  ASSERT_FALSE(loop.path().empty() || second.path().empty()) << "losetup failed";
  // A second name for the same device node, in the test's own directory, so that comparing the
  // paths as text would not find the two equal.
  ASSERT_EQ(symlink(loop.path().c_str(), (dir / "by-id").c_str()), 0);
  std::string image = dir / "disk.img", device = loop.path(), link = dir / "by-id";
  // Entries count from 1, and the text is quoted as it was given: the symlink case names the link,
  // not the device it leads to.
  auto entry = [](int n, const std::string& text) {
    return "ZEB_DRIVES entry " + std::to_string(n) + " (\"" + text + "\"): ";
  };
  struct Case {
    std::string value;
    std::string error;
  };
  // Image and device come in both orders, since the later entry is the one blamed. A simulated
  // drive is compared by its image too, whatever other items follow. The last case is a single
  // entry, refused for its kind of file and not for a clash.
  const Case cases[] = {
      {image + ";" + device,
       entry(2, device) + "the same drive as entry 1 (a loop device and what it stands on)"},
      {device + ";" + image,
       entry(2, image) + "the same drive as entry 1 (a loop device and what it stands on)"},
      {device + ";" + second.path(),
       entry(2, second.path()) + "the same drive as entry 1 (two loop devices over one file)"},
      {device + ";" + link, entry(2, link) + "the same drive as entry 1"},
      {"sim:image=" + image + ",rate=5;" + device,
       entry(2, device) + "the same drive as entry 1 (a loop device and what it stands on)"},
      {"sim:image=" + device,
       entry(1, "sim:image=" + device) + "bad item 'image=" + device +
           "': is a block device, not an image file; name the device itself as an entry"},
  };
  // Both loop devices stay attached throughout, so each value meets the same state.
  for (const Case& c : cases) disktest::ExpectRefused(c.value, c.error);
}

TEST(DiskLoopTest, RecordsRefuseTheFileBehindALoopDriveAndBehindItsPartitions) {
  SKIP_WITHOUT_LOOP();
  TempDir dir;
  WritePatternImage(dir / "disk.img", 16384, 512);
  const std::string image = dir / "disk.img";
  // The record path is `image` each time and only the way the drive is named changes. A match
  // therefore has to come from tracing the drive back to its file, not from equal names.
  auto refused = [&](const std::string& drive) {
    disktest::CountingClock clock;
    const HostDriveTable table = OpenHostDrives(drive.c_str(), clock);
    return RecordPathProblem(image, DriveFiles(table), RecordTarget::kRegularFile);
  };
  EXPECT_EQ(refused(image), "a drive of this run");
  EXPECT_EQ(refused("sim:image=" + image), "a drive of this run");
  {
    // Detached at the end of the scope, before sfdisk rewrites the image and a new device is set
    // up over it.
    LoopDevice loop(image, false);
    ASSERT_FALSE(loop.path().empty()) << "losetup failed";
    EXPECT_EQ(refused(loop.path()), "a drive of this run");
  }

  // A partition of a loop device stands on the same file, through its disk.
  if (!disktest::Have("sfdisk")) GTEST_SKIP() << "skipped the partition: sfdisk is not installed";
  ASSERT_EQ(disktest::Run("echo 'start=2048, type=83' | sfdisk -q '" + image + "' >/dev/null 2>&1"),
            0);
  const std::string loop_path =
      disktest::Capture("losetup -f --show -P '" + image + "' 2>/dev/null");
  ASSERT_EQ(loop_path.rfind("/dev/loop", 0), 0u) << "losetup -P failed";
  struct Detach {
    std::string path;
    ~Detach() { disktest::Run("losetup -d '" + path + "' 2>/dev/null"); }
  } detach{loop_path};
  const std::string partition = loop_path + "p1";
  // There is no look into sysfs first here, so a kernel that makes no partitions costs the full 5
  // seconds before the skip.
  for (int i = 0; i < 50 && !std::filesystem::exists(partition); ++i) disktest::Run("sleep 0.1");
  if (!std::filesystem::exists(partition)) {
    GTEST_SKIP() << "skipped the partition: this kernel makes no partitions of loop devices";
  }
  EXPECT_EQ(refused(partition), "a drive of this run");
}

}  // namespace
}  // namespace zeb
