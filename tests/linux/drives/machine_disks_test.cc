// The machine's disk list from sysfs, on a sysfs and /dev of the test's own.
#include "platform/linux/drives/machine_disks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::TempDir;

// Builds one directory as /sys/block has for each device. Without `hidden` no such file is
// written, and the disk must then count as visible.
void MakeBlockEntry(const TempDir& sys, const std::string& name, const char* hidden = nullptr) {
  std::filesystem::create_directories(sys / name);
  // The temporary stream is closed at the end of the statement, so the value is on disk before the
  // list is read.
  if (hidden != nullptr) std::ofstream(sys / name + "/hidden") << hidden << "\n";
}

TEST(MachineDisksTest, ListsWholeDisksByKindInNaturalOrder) {
  TempDir sys;
  const char* present[] = {"sdaa",  "loop0",   "sdb",          "vda",  "nvme10n1", "sr0",
                           "zram0", "nvme2n1", "mmcblk0boot0", "ram0", "sda",      "dm-0",
                           "md127", "mmcblk0", "mmcblk0rpmb",  "fd0",  "sdz",      "nvme0c0n1",
                           "nbd0",  "sda1",    "nvme0n1p1",    "vdb",  "mmcblk10"};
  for (const char* name : present) MakeBlockEntry(sys, name);
  MakeBlockEntry(sys, "nvme0n1", "0");
  MakeBlockEntry(sys, "nvme1n1", "1");  // a multipath device path, hidden by the kernel

  // Kinds come in a fixed order: sd, nvme, vd, mmcblk. Partitions, the boot and rpmb areas of
  // mmcblk0, nvme0c0n1 and the loop, ram, dm, md, nbd, floppy and optical devices are left out.
  // nvme0n1 has a hidden file as well, but its 0 keeps it in the list.
  EXPECT_EQ(ListWholeDisks(sys.path()),
            (std::vector<std::string>{"sda", "sdb", "sdz", "sdaa", "nvme0n1", "nvme2n1", "nvme10n1",
                                      "vda", "vdb", "mmcblk0", "mmcblk10"}));
}

// The kind decides first, so sdzz precedes nvme0n1. Within a kind fewer letters come first, sdz
// before sdaa, and digits compare as numbers from left to right: nvme9n9 precedes nvme10n1 because
// 9 < 10, whatever follows.
TEST(MachineDisksTest, NaturalOrderOfNames) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {{"sda", "sdb"},          {"sdz", "sdaa"},         {"sdaz", "sdba"},
                        {"nvme2n1", "nvme10n1"}, {"nvme0n2", "nvme0n10"}, {"nvme9n9", "nvme10n1"},
                        {"sdzz", "nvme0n1"},     {"nvme99n1", "vda"},     {"vdzz", "mmcblk0"},
                        {"mmcblk2", "mmcblk10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " < " + c.after);
    EXPECT_TRUE(DiskNameBefore(c.before, c.after));
    EXPECT_FALSE(DiskNameBefore(c.after, c.before));
  }
  // A name never precedes itself, as a comparison for std::sort requires.
  EXPECT_FALSE(DiskNameBefore("sda", "sda"));
}

// No sysfs is no error, just a machine without disks; compare ZEB_DRIVES, where an empty list is
// refused.
TEST(MachineDisksTest, MissingSysfsListsNothing) {
  HostDriveTable table = OpenMachineDisks("/nonexistent/sys/block", "/nonexistent/dev");
  EXPECT_EQ(table.error, "");
  EXPECT_TRUE(table.drives.empty());
}

TEST(MachineDisksTest, OpensEachDiskAndListsUnopenableOnesWithoutAccess) {
  TempDir sys, dev;
  for (const char* name : {"sda", "nvme0n1", "vda"}) MakeBlockEntry(sys, name);
  // Plain files stand in for the device nodes, so the test needs neither root nor real disks.
  disktest::WritePatternImage(dev / "sda", 40, 512);
  disktest::WritePatternImage(dev / "vda", 3, 512);
  // No /dev entry for nvme0n1: the node vanished, or the container has none.

  HostDriveTable table = OpenMachineDisks(sys.path(), dev.path());
  ASSERT_EQ(table.error, "");
  // The disk that cannot be opened keeps its place, so vda stays at index 2 and the numbering does
  // not shift. In ZEB_DRIVES a missing file is an error instead.
  ASSERT_EQ(table.drives.size(), 3u);
  EXPECT_EQ(table.Names(), (std::vector<std::string>{dev / "sda", dev / "nvme0n1", dev / "vda"}));
  EXPECT_EQ(table.drives[0].drive->SectorCount(), 40u);
  EXPECT_EQ(table.drives[0].drive->Extensions().support, DriveExtensions::Support::kPresent);
  EXPECT_EQ(table.drives[1].drive->Extensions().support, DriveExtensions::Support::kAbsent);
  EXPECT_EQ(table.drives[2].drive->SectorCount(), 3u);
}

TEST(MachineDisksTest, TwoNamesOfOneDiskAreAnError) {
  TempDir sys, dev;
  for (const char* name : {"sda", "sdb", "vda"}) MakeBlockEntry(sys, name);
  disktest::WritePatternImage(dev / "sda", 40, 512);
  disktest::WritePatternImage(dev / "vda", 3, 512);
  ASSERT_EQ(link((dev / "sda").c_str(), (dev / "sdb").c_str()), 0);

  HostDriveTable table = OpenMachineDisks(sys.path(), dev.path());
  // Both paths are named, and no drive is kept, not even vda, which is not involved.
  EXPECT_EQ(table.error, "the disks " + dev / "sda" + " and " + dev / "sdb" +
                             " are the same drive; name the disks to use in ZEB_DRIVES");
  EXPECT_TRUE(table.drives.empty());
}

TEST(MachineDisksTest, MoreDisksThanBiosUnitsIsAnError) {
  TempDir sys;
  // sda .. sdz, sdaa .. sdez: 26 + 5 * 26 = 156 disks.
  for (char first = 'a'; first <= 'z'; ++first) MakeBlockEntry(sys, std::string("sd") + first);
  for (char first = 'a'; first <= 'e'; ++first) {
    for (char second = 'a'; second <= 'z'; ++second) {
      MakeBlockEntry(sys, std::string("sd") + first + second);
    }
  }
  // None of the disks has a node, yet the count is what gets reported: it comes from the sysfs
  // list, and disks that cannot be opened count too.
  HostDriveTable table = OpenMachineDisks(sys.path(), "/nonexistent/dev");
  EXPECT_EQ(table.error,
            "the machine has 156 disks, more than the 128 BIOS units 80h-FFh; name the disks to "
            "use in ZEB_DRIVES");
  EXPECT_TRUE(table.drives.empty());
}

}  // namespace
}  // namespace zeb
