// The drive table from ZEB_DRIVES: good lists, bad settings, drives named twice.
#include "platform/linux/drives/host_drives.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::CountingClock;
using disktest::TempDir;
using disktest::WritePatternImage;

TEST(HostDrivesTest, ListedDrivesInOrder) {
  TempDir dir;
  WritePatternImage(dir / "a.img", 100, 512);
  WritePatternImage(dir / "b.img", 6, 4096, 17);
  CountingClock clock;
  std::string value = dir / "a.img" + ";sim:sectors=5000,ss=2048; " + dir / "b.img" + ",ss=4096;";
  HostDriveTable table = OpenHostDrives(value.c_str(), clock);
  ASSERT_EQ(table.error, "");
  ASSERT_EQ(table.drives.size(), 3u);
  // A file is named by its path without the option, a simulated drive by its whole SPEC, ss
  // included.
  EXPECT_EQ(table.Names(),
            (std::vector<std::string>{dir / "a.img", "sim:sectors=5000,ss=2048", dir / "b.img"}));
  EXPECT_EQ(table.drives[0].drive->SectorCount(), 100u);
  EXPECT_EQ(table.drives[0].drive->SectorSize(), 512u);
  EXPECT_EQ(table.drives[1].drive->SectorCount(), 5000u);
  EXPECT_EQ(table.drives[1].drive->SectorSize(), 2048u);
  EXPECT_EQ(table.drives[2].drive->SectorCount(), 6u);
  EXPECT_EQ(table.drives[2].drive->SectorSize(), 4096u);

  // The simulated drive spends its time on the given clock.
  disktest::AlignedBytes block(16 * 2048);
  // 16 sectors of 2048 bytes fill the buffer exactly; the count is in the drive's own sectors, not
  // in 512-byte units.
  EXPECT_EQ(table.drives[1].drive->Read(0, 16, block.data()), 0);
  EXPECT_GT(clock.spent_seconds, 0.0);
}

TEST(HostDrivesTest, BadSettingsStopBeforeTheScreen) {
  TempDir dir;
  WritePatternImage(dir / "a.img", 10, 512);
  disktest::WriteWholeFile(dir / "empty.img", {});
  disktest::WriteWholeFile(dir / "small.img", std::vector<uint8_t>(3000, 1));
  // A second name for the same inode. Comparing paths would miss it, so the duplicate has to be
  // found from the file itself.
  ASSERT_EQ(link((dir / "a.img").c_str(), (dir / "hard.img").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a.img").c_str(), (dir / "soft.img").c_str()), 0);
  std::string a = dir / "a.img";
  struct Case {
    std::string value;
    std::string error;
  };
  // The same file with another ss is still the same drive, and the entry number in the message is
  // that of the later one. In the hard link case a simulated drive lies between the two, so
  // comparing neighbours alone would not be enough.
  const Case cases[] = {
      {"",
       "ZEB_DRIVES names no drive; unset it to use the machine's disks, or list drives "
       "separated by \";\""},
      {a + ";" + dir / "missing.img",
       "ZEB_DRIVES entry 2 (\"" + dir / "missing.img" + "\"): no such file or device"},
      {dir.path(), "ZEB_DRIVES entry 1 (\"" + dir.path() + "\"): is a directory"},
      {"/dev/null",
       "ZEB_DRIVES entry 1 (\"/dev/null\"): is a character device, not a disk or image file"},
      {dir / "empty.img", "ZEB_DRIVES entry 1 (\"" + dir / "empty.img" + "\"): is empty (0 bytes)"},
      {a + ";" + a, "ZEB_DRIVES entry 2 (\"" + a + "\"): the same drive as entry 1"},
      {a + ";sim:sectors=9;" + dir / "hard.img",
       "ZEB_DRIVES entry 3 (\"" + dir / "hard.img" + "\"): the same drive as entry 1"},
      {dir / "soft.img" + ";" + a + ",ss=1024",
       "ZEB_DRIVES entry 2 (\"" + a + ",ss=1024\"): the same drive as entry 1"},
      {a + ";" + dir / "small.img" + ",ss=4096",
       "ZEB_DRIVES entry 2 (\"" + dir / "small.img" +
           ",ss=4096\"): is smaller than one sector (3000 bytes, sector size 4096)"},
      {"sim:sectors=10;sim:sectors=0",
       "ZEB_DRIVES entry 2 (\"sim:sectors=0\"): has no sectors (sectors=0)"},
  };
  for (const Case& c : cases) disktest::ExpectRefused(c.value, c.error);
}

TEST(HostDrivesTest, MalformedSimulatedDriveNamesItsEntry) {
  CountingClock clock;
  HostDriveTable table = OpenHostDrives("sim:sectors=10;sim:sectors=ten", clock);
  // rfind with position 0 matches only at the start. The wording of the reason is left open; the
  // next check merely demands that there is one.
  EXPECT_EQ(table.error.rfind("ZEB_DRIVES entry 2 (\"sim:sectors=ten\"): ", 0), 0u) << table.error;
  EXPECT_GT(table.error.size(), std::string("ZEB_DRIVES entry 2 (\"sim:sectors=ten\"): ").size());
  // Entry 1 was good, but one bad entry leaves the whole table empty.
  EXPECT_TRUE(table.drives.empty());
}

TEST(HostDrivesTest, SimulatedDriveOverAFileAcceptsOnlyImageFiles) {
  TempDir dir;
  WritePatternImage(dir / "a.img", 10, 512);
  disktest::WriteWholeFile(dir / "empty.img", {});
  std::string a = dir / "a.img";
  struct Case {
    std::string value;
    std::string error;
  };
  // The reasons are the same as for plain files, wrapped in the item of the SPEC that caused them.
  // A vector, because the proc case is added only where it can run.
  std::vector<Case> cases = {
      {"sim:image=/dev/null",
       "ZEB_DRIVES entry 1 (\"sim:image=/dev/null\"): bad item 'image=/dev/null': is a character "
       "device, not a disk or image file"},
      {"sim:image=" + dir.path(), "ZEB_DRIVES entry 1 (\"sim:image=" + dir.path() +
                                      "\"): bad item 'image=" + dir.path() + "': is a directory"},
      {"sim:image=" + dir / "empty.img", "ZEB_DRIVES entry 1 (\"sim:image=" + dir / "empty.img" +
                                             "\"): bad item 'image=" + dir / "empty.img" +
                                             "': is empty (0 bytes)"},
      // One file as a simulated and as a plain drive, in either order.
      {"sim:image=" + a + ",bad=3-4;" + a,
       "ZEB_DRIVES entry 2 (\"" + a + "\"): the same drive as entry 1"},
      {a + ";sim:image=" + a,
       "ZEB_DRIVES entry 2 (\"sim:image=" + a + "\"): the same drive as entry 1"},
  };
  // Skipped where /proc is not mounted or not readable. Such files report a size of 0, so the
  // expected text also shows that proc is recognised before the check for an empty file.
  if (access("/proc/sys/kernel/hostname", R_OK) == 0) {
    cases.push_back({"sim:image=/proc/sys/kernel/hostname",
                     "ZEB_DRIVES entry 1 (\"sim:image=/proc/sys/kernel/hostname\"): bad item "
                     "'image=/proc/sys/kernel/hostname': is a file of proc, not an image file"});
  }
  for (const Case& c : cases) disktest::ExpectRefused(c.value, c.error);
}

TEST(HostDrivesTest, SimulatedDriveOverAFileIsWrittenAsAnImageFile) {
  TempDir dir;
  WritePatternImage(dir / "a.img", 128, 512);
  std::vector<uint8_t> before = disktest::ReadWholeFile(dir / "a.img");
  CountingClock clock;
  std::string value = "sim:image=" + dir / "a.img" + ",wbad=100-101:CC";
  HostDriveTable table = OpenHostDrives(value.c_str(), clock);
  ASSERT_EQ(table.error, "");
  Drive& drive = *table.drives[0].drive;
  // 64 sectors of one value, used for both writes, so any sector that was written can be told from
  // the pattern.
  disktest::AlignedBytes fill(64 * 512, 0x6C);
  {
    // A read lock held by someone else must stop the write and leave the file untouched. The inner
    // block ends this lock before the write is tried again.
    disktest::LockHolder emulator(dir / "a.img", disktest::LockKind::kOfdReadRange);
    ASSERT_TRUE(emulator.ok());
    EXPECT_EQ(drive.Write(0, 64, fill.data()), 0x03);
    EXPECT_EQ(disktest::ReadWholeFile(dir / "a.img"), before);
  }
  // The same open drive succeeds once the lock is gone, so an earlier refusal is not remembered.
  EXPECT_EQ(drive.Write(0, 64, fill.data()), 0);
  // Sectors 64 to 127 include the bad ones, 100 and 101.
  EXPECT_EQ(drive.Write(64, 64, fill.data()), 0xCC);  // the simulated fault still answers
  std::vector<uint8_t> expected = before;
  // Only the first write may show. Sectors 64 to 99 lie before the fault and still keep their old
  // content.
  std::fill(expected.begin(), expected.begin() + 64 * 512, 0x6C);
  EXPECT_EQ(disktest::ReadWholeFile(dir / "a.img"), expected);
  // While the drive is open for writing, other programs find the file held.
  disktest::LockHolder late(dir / "a.img", disktest::LockKind::kOfdReadRange);
  EXPECT_FALSE(late.ok());
}

TEST(HostDrivesTest, DriveWithoutPermissionIsListedWithoutAccess) {
  TempDir dir;
  WritePatternImage(dir / "open.img", 10, 512);
  WritePatternImage(dir / "closed.img", 10, 512);
  // The process may run as another user below, who needs search permission on the directory to
  // reach the files at all.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "open.img").c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir / "closed.img").c_str(), 0000), 0);
  std::string value = dir / "open.img" + ";" + dir / "closed.img";
  // Returns a code instead of using EXPECT, because a failure recorded in a forked child would not
  // reach the parent. Each check has its own number, so the exit status tells which one failed.
  auto body = [&]() -> int {
    CountingClock clock;
    HostDriveTable table = OpenHostDrives(value.c_str(), clock);
    if (!table.error.empty() || table.drives.size() != 2) return 100;
    if (table.drives[0].drive->Extensions().support != DriveExtensions::Support::kPresent)
      return 101;
    if (table.drives[1].drive->Extensions().support != DriveExtensions::Support::kAbsent)
      return 102;
    // The reason is kept for the line above the screen.
    if (!table.drives[0].facts.accessible || table.drives[1].facts.accessible) return 103;
    if (table.drives[1].facts.no_access != "Permission denied, run zeb as root") return 104;
    return 0;
  };
  // File modes do not stop root, so the body can run directly only as an ordinary user; root hands
  // it to a child that gives up its rights.
  if (geteuid() != 0) {
    EXPECT_EQ(body(), 0);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Groups go first: after setuid the process no longer has the right to change them. Code 200
    // keeps a failure here apart from those of the body.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    // _exit runs no destructors, so the child does not clean up the TempDir that the parent still
    // uses.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostDrivesTest, AsManyDrivesAsBiosUnits) {
  CountingClock clock;
  std::string value;
  // Every drive gets its own sector count, so the check of the last one also proves the order.
  // Counting from 1 avoids sectors=0, which is refused.
  for (int i = 0; i < 128; ++i) value += "sim:sectors=" + std::to_string(i + 1) + ";";
  HostDriveTable table = OpenHostDrives(value.c_str(), clock);
  ASSERT_EQ(table.error, "");
  ASSERT_EQ(table.drives.size(), 128u);
  EXPECT_EQ(table.drives[127].drive->SectorCount(), 128u);

  HostDriveTable over = OpenHostDrives((value + "sim:sectors=1").c_str(), clock);
  EXPECT_EQ(over.error, "ZEB_DRIVES names more than 128 drives, the number of BIOS units 80h-FFh");
  EXPECT_TRUE(over.drives.empty());
}

}  // namespace
}  // namespace zeb
