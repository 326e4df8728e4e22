// Host drives over image files: geometry, transfers, verify, and refused or failed requests.
#include "platform/linux/disk/block_drive.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

using disktest::AlignedBytes;
using disktest::PatternSector;
using disktest::PatternSectors;
using disktest::ReadWholeFile;
using disktest::TempDir;
using disktest::WritePatternImage;

// Runs `body` in a child process; its result is the child's exit code (201 when it did not exit).
int InChild(const std::function<int()>& body) {
  // The child leaves through _exit, so it runs none of the parent's exit handlers and flushes no
  // inherited output twice. A gtest failure recorded in the child would be lost, so bodies report
  // through their return value, of which only the low 8 bits arrive.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 201;
}

// Runs `body` in a child process as user and group nobody; its result is the child's exit code
// (200 when the child could not become nobody).
int AsNobody(const std::function<int()>& body) {
  return InChild([&body] {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. It happens in a child because the test process could not become root again.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 200;
    return body();
  });
}

TEST(BlockDriveTest, ImageGeometry) {
  struct Case {
    uint32_t ss_setting;  // 0: the drive's own
    uint64_t sectors;
    uint32_t sector_bytes;
    uint32_t extra_bytes;  // a trailing partial sector, never used
  };
  // The extra bytes make the file length no multiple of the sector size, and the count must round
  // down. With 7 sectors of 1024 and 1000 extra the file has 8168 bytes, which is still 7 sectors.
  const Case cases[] = {
      {0, 16, 512, 0},    {0, 10, 512, 300},     {512, 3, 512, 511}, {1024, 7, 1024, 1000},
      {2048, 2, 2048, 1}, {4096, 5, 4096, 4095}, {4096, 1, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ss " << c.sector_bytes << " sectors " << c.sectors
                                    << " extra " << c.extra_bytes);
    TempDir dir;
    WritePatternImage(dir / "disk.img", c.sectors, c.sector_bytes, c.extra_bytes);
    BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", c.ss_setting);
    ASSERT_TRUE(opened.drive) << opened.error;
    EXPECT_TRUE(opened.accessible);
    EXPECT_EQ(opened.drive->SectorSize(), c.sector_bytes);
    EXPECT_EQ(opened.drive->SectorCount(), c.sectors);
    EXPECT_EQ(opened.drive->Extensions().support, DriveExtensions::Support::kPresent);
    EXPECT_TRUE(opened.drive->ParametersReadable());

    // The last whole sector reads back as written.
    AlignedBytes last(c.sector_bytes);
    EXPECT_EQ(opened.drive->Read(c.sectors - 1, 1, last.data()), 0);
    EXPECT_EQ(last.Vector(), PatternSector(c.sectors - 1, c.sector_bytes));
    // Starting at 0 with the full count, this reaches the last whole sector and must not run into
    // the partial one.
    EXPECT_EQ(opened.drive->Verify(0, static_cast<uint32_t>(c.sectors)), 0);
  }
}

TEST(BlockDriveTest, ReadsWritesAndVerifiesAnImage) {
  TempDir dir;
  const uint32_t kSector = 512;
  // The file is 200 * 512 + 123 = 102523 bytes long, so the drive ends 123 bytes before the file
  // does.
  WritePatternImage(dir / "disk.img", 200, kSector, 123);
  std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  Drive& drive = *opened.drive;

  AlignedBytes block(64 * kSector);
  ASSERT_EQ(drive.Read(100, 64, block.data()), 0);
  EXPECT_EQ(block.Vector(), PatternSectors(100, 64, kSector));

  // A whole block written at the end of the drive, up to its last sector.
  AlignedBytes stamp(64 * kSector, 0x6C);
  // 136 + 64 = 200, exactly the sector count.
  ASSERT_EQ(drive.Write(136, 64, stamp.data()), 0);
  std::vector<uint8_t> after = ReadWholeFile(dir / "disk.img");
  // A write that grew the file, or cut off its partial sector, shows here before the contents are
  // compared.
  ASSERT_EQ(after.size(), before.size());
  std::vector<uint8_t> expected = before;
  std::fill(expected.begin() + 136 * kSector, expected.begin() + 200 * kSector, 0x6C);
  EXPECT_EQ(after, expected);  // the partial sector at the end is untouched

  AlignedBytes again(64 * kSector);
  ASSERT_EQ(drive.Read(136, 64, again.data()), 0);
  EXPECT_EQ(again.Vector(), stamp.Vector());
  EXPECT_EQ(drive.Verify(0, 200), 0);
}

TEST(BlockDriveTest, FourKibibyteSectorsOfAnImage) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 9, 4096);
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 4096);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes block(8 * 4096);
  // Sector numbers count in units of 4096 bytes: sector 1 starts at byte 4096, and 1 + 8 reaches
  // the end of the nine sectors.
  ASSERT_EQ(opened.drive->Read(1, 8, block.data()), 0);
  EXPECT_EQ(block.Vector(), PatternSectors(1, 8, 4096));

  AlignedBytes one(4096, 0xA5);
  // Sector 8 starts at byte 32768. Were the number taken in 512-byte units, the data would land at
  // byte 4096, inside sector 1, and the second comparison below would fail.
  ASSERT_EQ(opened.drive->Write(8, 1, one.data()), 0);
  std::vector<uint8_t> file = ReadWholeFile(dir / "disk.img");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8 * 4096, file.end()), one.Vector());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8 * 4096),
            PatternSectors(0, 8, 4096));
}

TEST(BlockDriveTest, MemoryThatDirectIoCannotUseIsBounced) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 8, 512);
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  // One byte more than three sectors, so that the shifted pointer below still has room for all
  // three.
  AlignedBytes memory(3 * 512 + 1);
  // Direct I/O wants memory aligned to the device's block size, which an address one byte further
  // on cannot be. The drive has to go through a buffer of its own and still deliver to exactly
  // this address.
  uint8_t* odd = memory.data() + 1;
  ASSERT_EQ(opened.drive->Read(2, 3, odd), 0);
  EXPECT_EQ(std::vector<uint8_t>(odd, odd + 3 * 512), PatternSectors(2, 3, 512));

  std::fill(odd, odd + 512, 0x33);
  // The same in the other direction: the data must be copied out of the odd address before it is
  // written.
  ASSERT_EQ(opened.drive->Write(7, 1, odd), 0);
  std::vector<uint8_t> file = ReadWholeFile(dir / "disk.img");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 7 * 512, file.end()),
            std::vector<uint8_t>(512, 0x33));
}

TEST(BlockDriveTest, PathsThatCannotBeADrive) {
  TempDir dir;
  disktest::WriteWholeFile(dir / "empty.img", {});
  disktest::WriteWholeFile(dir / "tiny.img", std::vector<uint8_t>(100, 1));
  disktest::WriteWholeFile(dir / "small.img", std::vector<uint8_t>(3000, 1));
  WritePatternImage(dir / "good.img", 4, 512);
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here. The
  // probe must answer with an error instead of hanging the test.
  mkfifo((dir / "pipe").c_str(), 0600);
  struct Case {
    std::string path;
    uint32_t ss;
    const char* error;
  };
  // A path through a regular file (good.img/inside) fails with a different errno than a missing
  // name, yet gets the same message. small.img would hold five sectors of 512 bytes, but its 3000
  // bytes are less than the one sector of 4096 asked for.
  const Case cases[] = {
      {dir / "missing.img", 0, "no such file or device"},
      {dir / "missing/deeper.img", 0, "no such file or device"},
      {dir / "good.img/inside", 0, "no such file or device"},
      {dir.path(), 0, "is a directory"},
      {"/dev/null", 0, "is a character device, not a disk or image file"},
      {dir / "pipe", 0, "is not a block device or image file"},
      {dir / "empty.img", 0, "is empty (0 bytes)"},
      {dir / "tiny.img", 0, "is smaller than one sector (100 bytes, sector size 512)"},
      {dir / "small.img", 4096, "is smaller than one sector (3000 bytes, sector size 4096)"},
      {dir / "good.img", 513, "sector size 513 is not 512, 1024, 2048 or 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BlockDriveOpen opened = OpenBlockDrive(c.path, c.ss);
    // A path that can never be a drive gives no drive at all. An image that merely may not be read
    // still gives one, with accessible false.
    EXPECT_FALSE(opened.drive);
    EXPECT_EQ(opened.error, c.error);
  }
}

TEST(BlockDriveTest, FilesOfTheKernelsInterfacesAreNoImages) {
  struct Case {
    const char* path;
    const char* error;
  };
  // stat reports both as regular files, so the file type alone cannot rule them out; the file
  // system they lie on has to be asked.
  const Case cases[] = {
      {"/proc/sys/kernel/hostname", "is a file of proc, not an image file"},
      {"/sys/kernel/uevent_seqnum", "is a file of sysfs, not an image file"},
  };
  // Counts the paths really tried, so that a run which checked nothing reports a skip and not a
  // pass.
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (access(c.path, R_OK) != 0) continue;  // not mounted in this container
    ++tried;
    BlockDriveOpen opened = OpenBlockDrive(c.path, 0);
    EXPECT_FALSE(opened.drive);
    EXPECT_EQ(opened.error, c.error);
  }
  if (tried == 0) GTEST_SKIP() << "skipped: neither /proc nor /sys is mounted here";
}

TEST(BlockDriveTest, WriteRefusedWhileAnotherProgramHoldsTheImage) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 8, 512);
  std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(opened.drive) << opened.error;

  int holder = open((dir / "disk.img").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file description, so this second open conflicts with the drive
  // just as another program's would, though both are in one process.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  AlignedBytes data(512, 0x00);
  EXPECT_EQ(opened.drive->Write(3, 1, data.data()), 0x03);
  // The second refusal shows that a failed attempt leaves nothing behind that lets a later write
  // through.
  EXPECT_EQ(opened.drive->Write(4, 1, data.data()), 0x03);
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);
  // Reads go on while the writer is refused.
  AlignedBytes read(512);
  EXPECT_EQ(opened.drive->Read(3, 1, read.data()), 0);

  // Once the other program lets go, the next write gets through.
  close(holder);
  // The same drive object is used again: a refusal is not remembered, and the lock is tried afresh
  // for this write.
  EXPECT_EQ(opened.drive->Write(3, 1, data.data()), 0);
  std::vector<uint8_t> expected = before;
  std::fill(expected.begin() + 3 * 512, expected.begin() + 4 * 512, 0x00);
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), expected);
}

TEST(BlockDriveTest, WriteRefusedWhileAnotherProgramHoldsALockOfAnyKind) {
  using disktest::LockKind;
  // Shared and read locks must refuse the writer just as exclusive ones do.
  const LockKind kinds[] = {LockKind::kFlockExclusive, LockKind::kFlockShared,
                            LockKind::kPosixWholeFile, LockKind::kPosixReadRange,
                            LockKind::kOfdWholeFile,   LockKind::kOfdReadRange};
  for (LockKind kind : kinds) {
    SCOPED_TRACE(disktest::LockKindName(kind));
    TempDir dir;
    WritePatternImage(dir / "disk.img", 64, 512);
    std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
    BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
    ASSERT_TRUE(opened.drive) << opened.error;
    // As large as the whole image, so after the successful write the file must equal this buffer.
    AlignedBytes fill(64 * 512, 0x6C);
    {
      // The lock lasts as long as this object; the end of the block lets it go before the write
      // that must succeed.
      disktest::LockHolder holder(dir / "disk.img", kind);
      ASSERT_TRUE(holder.ok());
      EXPECT_EQ(opened.drive->Write(0, 64, fill.data()), 0x03);
      EXPECT_EQ(opened.drive->Write(32, 1, fill.data()), 0x03);
      EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);
    }
    EXPECT_EQ(opened.drive->Write(0, 64, fill.data()), 0);
    EXPECT_EQ(ReadWholeFile(dir / "disk.img"), fill.Vector());
  }
}

// What another process finds of the locks on `path`: one bit for each way of asking that finds
// the file held for writing.
int LocksSeenFromOutside(const std::string& path) {
  // A separate process is needed: F_GETLK does not report the caller's own POSIX locks, and
  // closing any descriptor of a file drops the POSIX locks its process holds on it. Done in the
  // test process, the question would miss the drive's lock and then release it.
  return InChild([&path] {
    int fd = open(path.c_str(), O_RDWR);
    // Larger than 15, the sum of all four bits, so it cannot be taken for a set of locks.
    if (fd < 0) return 100;
    int seen = 0;
    struct flock lock = {};
    // A read lock conflicts only with a write lock, so asking for one leaves the readers' locks
    // out. l_start and l_len are 0, which means the whole file however long it grows.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // An OFD lock answers with l_pid -1.
    if (fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK && lock.l_pid == -1) seen |= 1;
    // The query has overwritten the struct with its answer, so it is cleared before each further
    // question.
    lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_WRLCK) seen |= 2;
    // A shared flock fails only against an exclusive one. If it is granted, it goes away when the
    // child exits.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) seen |= 4;
    // Clearing also sets l_pid back to 0, which the OFD commands require.
    lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 201;
    lock.l_len = 1;
    // This one tries to take the lock instead of asking about it, on a single byte, so the drive's
    // lock must also cover a small range within the file.
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0 && errno == EAGAIN) seen |= 8;
    return seen;
  });
}

TEST(BlockDriveTest, OtherProgramsSeeTheImageHeldWhileItIsOpenForWriting) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 64, 512);
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  EXPECT_EQ(LocksSeenFromOutside(dir / "disk.img"), 0);  // reading holds nothing
  AlignedBytes fill(512, 0x6C);
  ASSERT_EQ(opened.drive->Write(5, 1, fill.data()), 0);
  // All four bits, 15 in sum: a write to one sector is enough to hold the image by every kind of
  // lock at once.
  EXPECT_EQ(LocksSeenFromOutside(dir / "disk.img"), 1 | 2 | 4 | 8);
  // Destroying the drive is what gives the locks back; until then they outlast the single write.
  opened.drive.reset();
  EXPECT_EQ(LocksSeenFromOutside(dir / "disk.img"), 0);
}

TEST(BlockDriveTest, WriteRefusedOnAReadOnlyImage) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 8, 512);
  std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
  ASSERT_EQ(chmod((dir / "disk.img").c_str(), 0444), 0);
  // User nobody must be able to pass through the directory, or the open would fail there and not
  // at the file's own mode.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The body may run in a child, so it returns codes instead of using EXPECT: 100 for the open,
  // 101 for the read, 102 when the two writes disagree, otherwise the status of both writes.
  auto body = [&]() -> int {
    BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
    if (!opened.drive || !opened.accessible) return 100;
    AlignedBytes data(2 * 512, 0xFF);
    uint8_t first = opened.drive->Write(0, 2, data.data());
    uint8_t second = opened.drive->Write(6, 2, data.data());
    AlignedBytes read(512);
    if (opened.drive->Read(0, 1, read.data()) != 0) return 101;
    return first == second ? first : 102;
  };
  // Root passes over the mode bits and could write the file anyway, so under root the body runs as
  // nobody.
  int status = geteuid() == 0 ? AsNobody(body) : body();
  EXPECT_EQ(status, 0x03);
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);
}

TEST(BlockDriveTest, UnreadableImageIsListedWithoutAccess) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 8, 512);
  ASSERT_EQ(chmod((dir / "disk.img").c_str(), 0000), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string path = dir / "disk.img";
  auto probe = [&]() -> int {
    BlockDriveOpen opened = OpenBlockDrive(path, 0);
    // The drive exists so that it can be listed, but it has no access: extensions are absent and
    // requests fail with 0x20, as with MakeNoAccessDrive.
    if (!opened.drive) return 100;
    if (opened.accessible) return 101;
    if (opened.drive->Extensions().support != DriveExtensions::Support::kAbsent) return 102;
    AlignedBytes read(512);
    return opened.drive->Read(0, 1, read.data());
  };
  EXPECT_EQ(geteuid() == 0 ? AsNobody(probe) : probe(), 0x20);
}

TEST(BlockDriveTest, ImageThatShrinksAfterTheProbeFailsWithSectorNotFound) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 16, 512);
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  // The drive took its 16 sectors from the size at the open, so requests up to sector 15 still
  // pass its own range and only the transfer finds the file ended.
  ASSERT_EQ(truncate((dir / "disk.img").c_str(), 8 * 512), 0);
  AlignedBytes block(8 * 512);
  EXPECT_EQ(opened.drive->Read(0, 8, block.data()), 0);
  EXPECT_EQ(opened.drive->Read(8, 8, block.data()), 0x04);
  // Sectors 4 to 11 are asked for and only 4 to 7 are left: 2048 of 4096 bytes arrive. A short
  // transfer must not count as success.
  EXPECT_EQ(opened.drive->Read(4, 8, block.data()), 0x04);  // ends early, half read
  EXPECT_EQ(opened.drive->Verify(12, 1), 0x04);
}

TEST(BlockDriveTest, ReplacedImageIsNotWritten) {
  TempDir dir;
  WritePatternImage(dir / "disk.img", 8, 512);
  WritePatternImage(dir / "other.img", 8, 512);
  std::vector<uint8_t> original = ReadWholeFile(dir / "disk.img");
  BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  ASSERT_EQ(rename((dir / "disk.img").c_str(), (dir / "moved.img").c_str()), 0);
  // The path now names another file of the same size and contents, so only the file's identity can
  // tell the two apart. The write open goes by path and would otherwise reach the wrong image.
  ASSERT_EQ(rename((dir / "other.img").c_str(), (dir / "disk.img").c_str()), 0);

  AlignedBytes data(512, 0x00);
  EXPECT_EQ(opened.drive->Write(0, 1, data.data()), 0x20);
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), original);  // the same pattern, unchanged
  EXPECT_EQ(ReadWholeFile(dir / "moved.img"), original);
}

TEST(BlockDriveTest, WritePastTheFileSizeLimitIsRefusedWhole) {
  // `ulimit -f 1000` (1000 KiB: sectors 0 to 1999), with SIGXFSZ ignored as zeb has it. The
  // kernel would write sectors 1984 to 1999 of the block at 1984 and fail the rest.
  TempDir dir;
  // Made before the limit is set, since 4096 sectors are 2 MiB and the limit would stop the image
  // from being created.
  WritePatternImage(dir / "disk.img", 4096, 512);
  std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
  // The hard limit is lowered too, and an ordinary process cannot raise it again, so the limit is
  // confined to a child.
  const int result = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000 * 1024, 1000 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
    if (!opened.drive) return 11;
    AlignedBytes block(64 * 512, 0xA5);
    if (opened.drive->Write(1920, 64, block.data()) != 0x00) return 12;
    // The limit lies at 1000 * 1024 / 512 = sector 2000. The block before ends at 1984 and fits;
    // this one would run to 2048 and straddles it; the next lies wholly above. Both must be
    // refused without a byte written, which the comparison after the child confirms.
    if (opened.drive->Write(1984, 64, block.data()) != 0x03) return 13;
    if (opened.drive->Write(4032, 64, block.data()) != 0x03) return 14;
    // Reading is no write: the whole image still reads.
    if (opened.drive->Read(1984, 64, block.data()) != 0x00) return 15;
    return 0;
  });
  ASSERT_EQ(result, 0);
  std::vector<uint8_t> expected = before;
  std::fill(expected.begin() + 1920 * 512, expected.begin() + 1984 * 512, 0xA5);
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), expected);
}

TEST(BlockDriveTest, DeletedImageIsNotWritten) {
  // Deleted before the first write (the write open finds no file) and after it (the data would
  // go into a file that is gone once zeb closes it).
  for (bool written_before : {false, true}) {
    SCOPED_TRACE(written_before ? "deleted after a write" : "deleted before any write");
    TempDir dir;
    WritePatternImage(dir / "disk.img", 8, 512);
    BlockDriveOpen opened = OpenBlockDrive(dir / "disk.img", 0);
    ASSERT_TRUE(opened.drive) << opened.error;
    AlignedBytes data(512, 0x00);
    if (written_before) {
      ASSERT_EQ(opened.drive->Write(0, 1, data.data()), 0x00);
    }
    // While a descriptor is open the kernel keeps the unlinked file and accepts writes to it
    // without an error, so the drive itself has to notice that the name is gone.
    ASSERT_EQ(unlink((dir / "disk.img").c_str()), 0);
    EXPECT_EQ(opened.drive->Write(1, 1, data.data()), 0x20);
    EXPECT_EQ(opened.drive->Write(2, 1, data.data()), 0x20);
  }
}

TEST(BlockDriveTest, WriteIntoAFullFileSystemIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount small file systems";
  for (const char* type : {"tmpfs", "ext4"}) {
    SCOPED_TRACE(type);
    TempDir dir, fs;
    std::unique_ptr<disktest::LoopDevice> loop;
    // Declared after the loop device and the directories, so it is destroyed first, before what it
    // stands on.
    std::unique_ptr<disktest::Mount> mount;
    if (std::string(type) == "tmpfs") {
      mount = std::make_unique<disktest::Mount>("tmpfs", fs.path(), "size=256k", "tmpfs");
    } else {
      if (!disktest::LoopUnavailable().empty()) {
        std::printf("ext4 skipped: %s\n", disktest::LoopUnavailable().c_str());
        // Leaves out only the ext4 round; the tmpfs round has already run.
        continue;
      }
      ASSERT_EQ(disktest::Run("truncate -s 2M '" + (dir / "fs.img") + "' && mkfs.ext4 -qF '" +
                              (dir / "fs.img") + "' >/dev/null 2>&1"),
                0);
      loop = std::make_unique<disktest::LoopDevice>(dir / "fs.img");
      ASSERT_FALSE(loop->path().empty());
      mount = std::make_unique<disktest::Mount>(loop->path(), fs.path());
    }
    ASSERT_TRUE(mount->ok());
    // A sparse image four times the size of its file system.
    const uint64_t kSectors = 8192;
    const int fd = open((fs / "disk.img").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without allocating blocks, so space is first needed when a sector is
    // written. The length is 4 MiB, against 256 KiB of tmpfs or 2 MiB of ext4, so the loop below
    // must run out of space before its end.
    ASSERT_EQ(ftruncate(fd, kSectors * 512), 0);
    close(fd);
    BlockDriveOpen opened = OpenBlockDrive(fs / "disk.img", 0);
    ASSERT_TRUE(opened.drive) << opened.error;
    AlignedBytes block(64 * 512, 0xA5);
    uint64_t first_failed = kSectors;
    uint8_t status = 0;
    // Stops at the first failure and keeps its block number, which marks how far the data can be
    // relied on.
    for (uint64_t lba = 0; lba < kSectors && status == 0; lba += 64) {
      status = opened.drive->Write(lba, 64, block.data());
      if (status != 0) first_failed = lba;
    }
    // Without this, a file system that never filled would leave nothing tested.
    ASSERT_LT(first_failed, kSectors) << "the file system never filled";
    EXPECT_EQ(status, 0x03);
    // Every later write is refused the same way, and the blocks written before read back.
    EXPECT_EQ(opened.drive->Write(kSectors - 64, 64, block.data()), 0x03);
    AlignedBytes back(64 * 512);
    for (uint64_t lba = 0; lba < first_failed; lba += 64) {
      ASSERT_EQ(opened.drive->Read(lba, 64, back.data()), 0);
      ASSERT_EQ(back.Vector(), block.Vector()) << "block at " << lba;
    }
  }
}

TEST(BlockDriveTest, WriteRefusedOnAReadOnlyMount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a read-only bind mount";
  TempDir dir, view;
  WritePatternImage(dir / "disk.img", 8, 512);
  std::vector<uint8_t> before = ReadWholeFile(dir / "disk.img");
  disktest::Mount bind(dir.path(), view.path(), "bind");
  ASSERT_TRUE(bind.ok());
  // A bind mount takes over the flags of its source, so read-only is set by a second step. It
  // holds for this view alone, and unlike mode bits it stops root as well.
  ASSERT_EQ(disktest::Run("mount -o remount,bind,ro '" + view.path() + "'"), 0);
  BlockDriveOpen opened = OpenBlockDrive(view / "disk.img", 0);
  ASSERT_TRUE(opened.drive) << opened.error;
  AlignedBytes data(512, 0x00);
  EXPECT_EQ(opened.drive->Write(1, 1, data.data()), 0x03);
  EXPECT_EQ(ReadWholeFile(dir / "disk.img"), before);
}

TEST(BlockDriveTest, NoAccessDrive) {
  std::unique_ptr<Drive> drive = MakeNoAccessDrive();
  EXPECT_EQ(drive->Extensions().support, DriveExtensions::Support::kAbsent);
  // With no sectors to offer, the drive still answers requests with its own status and not with a
  // range error.
  EXPECT_EQ(drive->SectorCount(), 0u);
  AlignedBytes data(512);
  EXPECT_EQ(drive->Read(0, 1, data.data()), 0x20);
  EXPECT_EQ(drive->Write(0, 1, data.data()), 0x20);
  EXPECT_EQ(drive->Verify(0, 1), 0x20);
}

TEST(BlockDriveTest, VerifyMethodByKernelName) {
  struct Case {
    const char* name;
    const char* type;
    VerifyMethod method;
  };
  // A partition is verified by reading even on a SCSI or NVMe disk, because the device's commands
  // count sectors from the start of the whole disk. Names of other kinds, and an empty one, fall
  // back to reading too.
  const Case cases[] = {
      {"sda", "disk", VerifyMethod::kScsi},
      {"sdab", "disk", VerifyMethod::kScsi},
      {"sda1", "partition", VerifyMethod::kRead},
      {"nvme0n1", "disk", VerifyMethod::kNvme},
      {"nvme0n1p2", "partition", VerifyMethod::kRead},
      {"vda", "disk", VerifyMethod::kRead},
      {"loop3", "disk", VerifyMethod::kRead},
      {"mmcblk0", "disk", VerifyMethod::kRead},
      {"", "", VerifyMethod::kRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifyMethodFor(c.name, c.type), c.method);
  }
}

}  // namespace
}  // namespace zeb
