// The drive as the records name it: the name given, the kernel's name, and the identity read
// from a sysfs tree laid out in a temporary folder.
#include "platform/linux/record/record_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zeb {
namespace {

namespace fs = std::filesystem;

TEST(RecordDriveTest, OnlyWorldWideNamesAreWwns) {
  const struct {
    std::string text;
    std::string wwn;
  } cases[] = {
      {"naa.5000c500a1b2c3d4\n", "naa.5000c500a1b2c3d4"},
      {"eui.0025388b91b2c3d4", "eui.0025388b91b2c3d4"},
      {"  0x50014ee2b5e6a1c3  ", "0x50014ee2b5e6a1c3"},
      {"t10.ATA     QEMU HARDDISK                           QM00001", ""},
      {"nvme.8086-4e56-4d45", ""},
      {"naa.", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WwnOf(c.text), c.wwn) << c.text;
}

TEST(RecordDriveTest, GivenNameKernelNameAndIdentity) {
  const fs::path sys = fs::path(::testing::TempDir()) / "zeb_record_drive_sys";
  fs::remove_all(sys);
  fs::create_directories(sys / "class/block/sdb/device");
  std::ofstream(sys / "class/block/sdb/device/wwid") << "naa.5000c500a1b2c3d4\n";
  std::ofstream(sys / "class/block/sdb/device/model") << "ST2000DM008-2FR1  \n";
  std::ofstream(sys / "class/block/sdb/device/serial") << "ZFL1ABCD\n";

  DriveFacts facts;
  facts.kernel_name = "sdb";
  const std::string by_id = "/dev/disk/by-id/ata-ST2000DM008-2FR1_ZFL1ABCD";
  const RecordDrive drive = RecordDriveOf(by_id, &facts, 4096, 512, sys.string());
  EXPECT_EQ(drive.path, by_id) << "the name the user gave stays";
  EXPECT_EQ(drive.kernel_name, "sdb");
  EXPECT_EQ(drive.wwn, "naa.5000c500a1b2c3d4");
  EXPECT_EQ(drive.model, "ST2000DM008-2FR1") << "from sysfs where the facts lack it";
  EXPECT_EQ(drive.serial, "ZFL1ABCD");
  EXPECT_EQ(DriveLine(0, drive), "drive 0: " + by_id +
                                     ", 4096 bytes, 512-byte sectors, kernel name sdb, model "
                                     "ST2000DM008-2FR1, serial ZFL1ABCD, wwn naa.5000c500a1b2c3d4");

  // udev's model and serial win; a name that could leave the tree is not looked up.
  facts.model = "ST2000DM008";
  facts.serial = "Z1";
  EXPECT_EQ(RecordDriveOf(by_id, &facts, 4096, 512, sys.string()).model, "ST2000DM008");
  facts.kernel_name = "../sdb";
  EXPECT_EQ(RecordDriveOf(by_id, &facts, 4096, 512, sys.string()).wwn, "");

  // An image file: no kernel name, no identity.
  DriveFacts image;
  image.kind = DriveKind::kImageFile;
  const RecordDrive file = RecordDriveOf("disk.img", &image, 512, 512, sys.string());
  EXPECT_EQ(file.kernel_name, "");
  EXPECT_EQ(file.wwn, "");
  fs::remove_all(sys);
}

}  // namespace
}  // namespace zeb
