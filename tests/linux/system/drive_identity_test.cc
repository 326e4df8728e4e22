// What the identity module reads of image files and loop devices: partition tables and file
// systems through libblkid, sysfs facts with and without a udev database, mounts and swaps.
#include "platform/linux/system/drive_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::Have;
using disktest::LoopDevice;
using disktest::Run;
using disktest::TempDir;

// An image of 64 MiB with a GPT of two partitions: an ext4 with the label "data" at 1 MiB and
// a swap area with the label "sw" behind it. The file systems are made in files of their own and
// copied in. sfdisk writes a table of 4096-byte sectors only on a device of such sectors, so
// that one is made on a loop device. Empty when a step fails.
std::string MakeGptImage(const TempDir& dir, uint32_t sector_bytes) {
  const std::string image = dir / ("gpt" + std::to_string(sector_bytes) + ".img");
  const std::string script = dir / "layout";
  std::ofstream(script) << "label: gpt\nstart=1MiB, size=16MiB, type=linux\n"
                           "size=8MiB, type=swap\n";
  if (Run("truncate -s 64M " + image) != 0) return "";
  if (sector_bytes == 512) {
    if (Run("sfdisk -q " + image + " < " + script + " >/dev/null 2>&1") != 0) return "";
  } else {
    LoopDevice loop(image, false, sector_bytes);
    if (loop.path().empty() ||
        Run("sfdisk -q " + loop.path() + " < " + script + " >/dev/null 2>&1") != 0) {
      return "";
    }
  }
  const std::string commands =
      "truncate -s 16M " + dir / "fs" + " && mkfs.ext4 -qF -L data " + dir / "fs" +
      " && dd if=" + dir / "fs" + " of=" + image + " bs=1M seek=1 conv=notrunc status=none" +
      " && truncate -s 8M " + dir / "sw" + " && mkswap -q -L sw " + dir / "sw" +
      " && dd if=" + dir / "sw" + " of=" + image + " bs=1M seek=17 conv=notrunc status=none";
  if (Run(commands + " >/dev/null 2>&1") != 0) return "";
  return image;
}

TEST(DriveIdentityTest, PartitionsAndFileSystemsOfAnImage) {
  if (!Have("sfdisk") || !Have("mkfs.ext4") || !Have("mkswap")) {
    GTEST_SKIP() << "skipped: sfdisk, mkfs.ext4 and mkswap are needed";
  }
  TempDir dir;
  for (uint32_t sector_bytes : {512u, 4096u}) {
    SCOPED_TRACE(sector_bytes);
    if (sector_bytes == 4096 && !disktest::LoopUnavailable().empty()) {
      std::printf("skipped the 4096-byte image: it needs a loop device\n");
      continue;
    }
    const std::string image = MakeGptImage(dir, sector_bytes);
    ASSERT_FALSE(image.empty());
    IdentitySources sources;
    sources.udev_data = dir / "no-udev";
    const DriveFacts facts = ReadDriveFacts(image, sector_bytes, 0, sources);
    EXPECT_EQ(facts.kind, DriveKind::kImageFile);
    EXPECT_EQ(facts.transport, "image file");
    EXPECT_EQ(facts.size_bytes, 64u << 20);
    EXPECT_EQ(facts.sector_bytes, sector_bytes);
    EXPECT_TRUE(facts.content_read);
    EXPECT_EQ(facts.table_type, "gpt");
    EXPECT_EQ(facts.fs_type, "");
    ASSERT_EQ(facts.partitions.size(), 2u);
    EXPECT_EQ(facts.partitions[0].number, 1);
    EXPECT_EQ(facts.partitions[0].start_bytes, 1u << 20);
    EXPECT_EQ(facts.partitions[0].size_bytes, 16u << 20);
    EXPECT_EQ(facts.partitions[0].fs_type, "ext4");
    EXPECT_EQ(facts.partitions[0].label, "data");
    EXPECT_EQ(facts.partitions[0].name, "");  // no kernel device for a file's partitions
    EXPECT_EQ(facts.partitions[1].fs_type, "swap");
    EXPECT_EQ(facts.partitions[1].label, "sw");
    EXPECT_TRUE(facts.mounts.empty());
    EXPECT_TRUE(facts.backs.empty());
  }
}

TEST(DriveIdentityTest, AnImageWithoutContentAndOneWithoutAccess) {
  TempDir dir;
  disktest::WritePatternImage(dir / "pattern.img", 100, 512);
  const DriveFacts plain = ReadDriveFacts(dir / "pattern.img", 0, 0);
  EXPECT_TRUE(plain.content_read);
  EXPECT_EQ(plain.table_type + plain.fs_type, "");
  EXPECT_EQ(plain.sector_bytes, 512u);
  EXPECT_EQ(plain.size_bytes, 51200u);

  const DriveFacts closed = ReadDriveFacts(dir / "pattern.img", 0, EACCES);
  EXPECT_FALSE(closed.accessible);
  EXPECT_EQ(closed.no_access.rfind("Permission denied", 0), 0u);
  EXPECT_FALSE(closed.content_read);  // not read behind the user's back
}

std::string DevNumber(const std::string& device) {
  struct stat st;
  if (stat(device.c_str(), &st) != 0) return "";
  return std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

TEST(DriveIdentityTest, LoopDeviceWithoutAndWithUdevData) {
  SKIP_WITHOUT_LOOP();
  if (!Have("sfdisk") || !Have("mkfs.ext4") || !Have("mkswap")) {
    GTEST_SKIP() << "skipped: sfdisk, mkfs.ext4 and mkswap are needed";
  }
  TempDir dir;
  const std::string image = MakeGptImage(dir, 512);
  ASSERT_FALSE(image.empty());
  LoopDevice loop(image);
  ASSERT_FALSE(loop.path().empty());
  const std::string name = std::filesystem::path(loop.path()).filename();
  std::filesystem::create_directory(dir / "udev");

  // A machine without udev data: what sysfs and libblkid give.
  IdentitySources sources;
  sources.udev_data = dir / "udev";
  sources.mountinfo = dir / "mountinfo";
  sources.swaps = dir / "swaps";
  DriveFacts facts = ReadDriveFacts(loop.path(), 0, 0, sources);
  EXPECT_EQ(facts.kernel_name, name);
  EXPECT_EQ(facts.size_bytes, 64u << 20);
  EXPECT_EQ(facts.logical_sector_bytes, 512u);
  EXPECT_EQ(facts.physical_sector_bytes, 512u);
  EXPECT_EQ(facts.sector_bytes, 512u);
  EXPECT_EQ(facts.transport, "loop");
  EXPECT_EQ(facts.backing_file, image);
  EXPECT_TRUE(facts.rotational.has_value());
  EXPECT_EQ(facts.model, "");
  EXPECT_EQ(facts.serial, "");
  EXPECT_EQ(facts.table_type, "gpt");
  ASSERT_EQ(facts.partitions.size(), 2u);
  EXPECT_EQ(facts.partitions[0].label, "data");
  EXPECT_TRUE(facts.mounts.empty());

  // The file knows the loop device over it.
  const DriveFacts file = ReadDriveFacts(image, 0, 0, sources);
  EXPECT_EQ(file.backs, std::vector<std::string>{loop.path()});

  // udev's model and serial (encoded, with trailing blanks), mounts and swaps as the kernel
  // lists them (blanks written as \040).
  const std::string number = DevNumber(loop.path());
  std::ofstream(dir / ("udev/b" + number))
      << "S:disk/by-id/fake\nE:ID_MODEL=Fake_Disk\nE:ID_MODEL_ENC=Fake\\x20Disk\\x20\\x20\n"
         "E:ID_SERIAL_SHORT=SN-0042\nE:ID_PART_TABLE_TYPE=gpt\n";
  std::ofstream(dir / "mountinfo")
      << "22 1 0:21 / /proc rw - proc proc rw\n"
      << "40 1 " << number << " / /mnt/with\\040blank rw,relatime - ext4 " << loop.path()
      << " rw\n";
  std::ofstream(dir / "swaps") << "Filename\tType\tSize\tUsed\tPriority\n"
                               << loop.path() << "  partition\t8188\t0\t-2\n";
  facts = ReadDriveFacts(loop.path(), 0, 0, sources);
  EXPECT_EQ(facts.model, "Fake Disk");
  EXPECT_EQ(facts.serial, "SN-0042");
  ASSERT_EQ(facts.mounts.size(), 1u);
  EXPECT_EQ(facts.mounts[0].device, "/dev/" + name);
  EXPECT_EQ(facts.mounts[0].mount_point, "/mnt/with blank");
  EXPECT_EQ(facts.swaps, std::vector<std::string>{"/dev/" + name});
  EXPECT_TRUE(facts.WritesRefused());

  // Without access the content comes from udev where it has it.
  facts = ReadDriveFacts(loop.path(), 0, EACCES, sources);
  EXPECT_FALSE(facts.accessible);
  EXPECT_EQ(facts.table_type, "gpt");
  EXPECT_EQ(facts.model, "Fake Disk");
}

}  // namespace
}  // namespace zeb
