// What the picture of the machine's storage says stands on a drive, read from fixture trees: a
// sysfs of disks, partitions and loop devices (whose backing files and device nodes are real
// files and nodes in the fixture), a mountinfo and a swaps list of the test's own.
#include "platform/linux/system/storage_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/system/mount_table.h"
#include "tests/linux/disk/disk_test_support.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;
using disktest::TempDir;

// Device numbers of the fixture: a major number the kernel keeps for local use.
constexpr unsigned kMajor = 242;

// The place of a fixture's block device. It uses the same major number as Block() writes to sysfs
// and Node() gives its nodes, which is what lets the three be matched.
StoragePlace Device(unsigned minor_number) {
  return StoragePlace{true, makedev(kMajor, minor_number), 0};
}

// Builds a small storage tree in a temporary directory. The building methods only write files, and
// Picture() reads them all at the time of the call, so whatever is added later needs a new
// picture.
class Fixture {
 public:
  Fixture() {
    sources_.sys = dir_ / "sys";
    sources_.mountinfo = dir_ / "mountinfo";
    sources_.swaps = dir_ / "swaps";
    sources_.dev = "/dev";
    fs::create_directories(fs::path(dir_ / "sys") / "block");
    std::ofstream(sources_.mountinfo);
    // Swap() appends its entries below this heading, as in the kernel's list.
    std::ofstream(sources_.swaps) << "Filename Type Size Used Priority\n";
  }

  // A disk (or, with `parent`, a partition of it: start and size in 512-byte units).
  void Block(const std::string& name, unsigned minor_number, const std::string& parent = "",
             uint64_t start = 0, uint64_t size = 2048) {
    // A partition's directory lies inside that of its disk, as in sysfs, so the disk should be
    // made under the same name.
    const fs::path at = parent.empty() ? fs::path(dir_ / "sys") / "block" / name
                                       : fs::path(dir_ / "sys") / "block" / parent / name;
    fs::create_directories(at / "holders");
    std::ofstream(at / "dev") << kMajor << ":" << minor_number << "\n";
    std::ofstream(at / "size") << size << "\n";
    if (!parent.empty()) {
      // This file marks the directory as a partition; a whole disk gets neither it nor a start.
      // The number is 1 for each partition, sda2 included.
      std::ofstream(at / "partition") << "1\n";
      std::ofstream(at / "start") << start << "\n";
    }
  }
  // Only the name of the entry tells anything. The holder needs no block device of its own in the
  // tree.
  void Holder(const std::string& block, const std::string& holder) {
    fs::create_directories(fs::path(dir_ / "sys") / "block" / block / "holders" / holder);
  }
  // A loop device standing on `backing` (a path), from byte `offset`, `limit` bytes (0: all).
  void Loop(const std::string& name, unsigned minor_number, const std::string& backing,
            uint64_t offset = 0, uint64_t limit = 0) {
    // The device keeps the default size of 2048 sectors whatever the limit is. Offset and limit
    // are in bytes, unlike the start and size of Block().
    Block(name, minor_number);
    const fs::path loop = fs::path(dir_ / "sys") / "block" / name / "loop";
    fs::create_directories(loop);
    std::ofstream(loop / "backing_file") << backing << "\n";
    std::ofstream(loop / "offset") << offset << "\n";
    std::ofstream(loop / "sizelimit") << limit << "\n";
  }
  // A device node of the fixture for a block device, as a loop device's backing names it.
  std::string Node(unsigned minor_number) {
    const std::string path = dir_ / ("node" + std::to_string(minor_number));
    // Making a block device node needs root, so tests that call this check CanMakeNodes() first. A
    // second call for the same minor number would fail because the node exists; keep the returned
    // path instead.
    EXPECT_EQ(mknod(path.c_str(), S_IFBLK | 0600, makedev(kMajor, minor_number)), 0);
    return path;
  }
  std::string File(const std::string& name) {
    const std::string path = dir_ / name;
    std::ofstream(path) << "bytes\n";
    return path;
  }
  void Mount(unsigned minor_number, const std::string& point, const std::string& source,
             const std::string& type = "ext4") {
    // Gives lines such as "40 1 242:2 / /boot rw - ext4 /nonexistent/sda1 rw". The mount point and
    // source are written as they are, so a blank in them would have to be passed already escaped.
    std::ofstream(sources_.mountinfo, std::ios::app)
        << "40 1 " << kMajor << ":" << minor_number << " / " << point << " rw - " << type << " "
        << source << " rw\n";
  }
  // Takes the path of a node or of a file; the type column says partition for both.
  void Swap(const std::string& name) {
    std::ofstream(sources_.swaps, std::ios::app) << name << " partition 1024 0 -2\n";
  }

  StoragePicture Picture() const { return StoragePicture::Read(sources_); }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  IdentitySources sources_;
};

bool CanMakeNodes() {
  return geteuid() == 0;
}

TEST(StoragePictureTest, WhatStandsOnADiskAtAnyDepth) {
  if (!CanMakeNodes()) GTEST_SKIP() << "skipped: device nodes of the fixture need root";
  struct Case {
    const char* what;
    void (*build)(Fixture&);
    std::vector<std::string> in_use;  // of the disk sda (minor 0)
  };
  // A bare loop device over a disk is no use of it, while over an image file it is one, as a later
  // test shows. The results are compared in order, so the order of the reasons is part of what is
  // checked.
  const Case cases[] = {
      {"nothing", [](Fixture&) {}, {}},
      {"a bare loop device over it", [](Fixture& f) { f.Loop("loop1", 1, f.Node(0)); }, {}},
      {"a mounted partition",
       [](Fixture& f) {
         f.Block("sda1", 2, "sda", 2048, 1024);
         // The source path does not exist, so the mount can be tied to sda1 only by its device
         // number 242:2.
         f.Mount(2, "/boot", "/nonexistent/sda1");
       },
       {"/dev/sda1 mounted on /boot"}},
      {"a swap partition and a holder",
       [](Fixture& f) {
         f.Block("sda1", 2, "sda", 2048, 1024);
         f.Swap(f.Node(2));
         // Added last but expected first: what holds the disk itself comes before what stands on
         // its partitions.
         f.Holder("sda", "md0");
       },
       {"held by md0", "/dev/sda1 used as swap"}},
      {"a loop device over it, mounted",
       [](Fixture& f) {
         f.Loop("loop1", 1, f.Node(0));
         f.Mount(1, "/mnt", "/nonexistent/loop1");
       },
       {"/dev/loop1 mounted on /mnt (/dev/loop1 stands on this drive)"}},
      {"a loop device over a loop device over it, mounted",
       [](Fixture& f) {
         f.Loop("loop1", 1, f.Node(0));
         // loop3 stands on the node of loop1, not of sda, so the disk is found only by following
         // two steps, and the text names the device in between.
         f.Loop("loop3", 3, f.Node(1));
         f.Mount(3, "/mnt", "/nonexistent/loop3");
       },
       {"/dev/loop3 mounted on /mnt (/dev/loop3 stands on /dev/loop1, which stands on this "
        "drive)"}},
      {"a loop device over a partition, used as swap",
       [](Fixture& f) {
         f.Block("sda1", 2, "sda", 2048, 1024);
         // The backing is the partition's node, yet the expected text speaks of the drive and
         // leaves the partition out.
         f.Loop("loop1", 1, f.Node(2));
         f.Swap(f.Node(1));
       },
       {"/dev/loop1 used as swap (/dev/loop1 stands on this drive)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fixture;
    // 8192 sectors are 4 MiB, room enough for the partitions the cases put in it.
    fixture.Block("sda", 0, "", 0, 8192);
    c.build(fixture);
    EXPECT_EQ(fixture.Picture().InUse(Device(0)), c.in_use);
  }
}

TEST(StoragePictureTest, APartitionSeesItsDiskAndLoopDevicesOverItsBytes) {
  if (!CanMakeNodes()) GTEST_SKIP() << "skipped: device nodes of the fixture need root";
  Fixture fixture;
  fixture.Block("sda", 0, "", 0, 8192);
  fixture.Block("sda1", 1, "sda", 2048, 2048);  // bytes 1 MiB to 2 MiB
  // Sectors 4096 to 6143, that is bytes 2 MiB to 3 MiB, directly behind sda1.
  fixture.Block("sda2", 2, "sda", 4096, 2048);
  const std::string disk = fixture.Node(0);
  // Covers sectors 1536 to 2559 of the disk. It starts before sda1 and shares sectors 2048 to 2559
  // with it, so a partial overlap is enough.
  fixture.Loop("loop4", 4, disk, 1536 * 512, 1024 * 512);  // into sda1
  fixture.Mount(4, "/a", "/nonexistent/loop4");
  // Sector 6144 is the first one after sda2, so this loop device touches the partition without
  // overlapping it. A limit of 0 lets it run to the end of the disk.
  fixture.Loop("loop5", 5, disk, 6144 * 512);  // behind both partitions
  fixture.Mount(5, "/b", "/nonexistent/loop5");
  const StoragePicture picture = fixture.Picture();
  EXPECT_EQ(picture.InUse(Device(1)),
            std::vector<std::string>{
                "/dev/loop4 mounted on /a (/dev/loop4 stands on the disk of this partition)"});
  EXPECT_EQ(picture.InUse(Device(2)), std::vector<std::string>{});
}

TEST(StoragePictureTest, AnImageFileAndTheLoopDevicesOverIt) {
  Fixture fixture;
  const std::string image = fixture.File("disk.img");
  const std::string other = fixture.File("other.img");
  struct stat st;
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  const StoragePlace place = PlaceOf(st);
  EXPECT_TRUE(fixture.Picture().InUse(place).empty());

  // Mounted straight from the file, and a swap file.
  fixture.Mount(50, "/e", image, "erofs");
  // The mount before this has device number 242:50, which no block device in the tree has, so only
  // its source path leads to the image.
  fixture.Swap(image);
  EXPECT_EQ(fixture.Picture().InUse(place),
            (std::vector<std::string>{image + " mounted on /e (erofs from the file)",
                                      image + " used as swap"}));

  // Any loop device over an image refuses it; one with a mount says so.
  Fixture loops;
  const std::string file = loops.File("disk.img");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  loops.Loop("loop1", 1, file);
  loops.Loop("loop2", 2, file);
  loops.Mount(2, "/m", "/nonexistent/loop2");
  // Stands on another file, the one in the first fixture, and so must not appear in either list.
  loops.Loop("loop3", 3, other);
  const StoragePicture picture = loops.Picture();
  EXPECT_EQ(
      picture.InUse(PlaceOf(st)),
      (std::vector<std::string>{"/dev/loop1 stands on this drive",
                                "/dev/loop2 mounted on /m (/dev/loop2 stands on this drive)"}));
  // LoopsOn() lists the mounted and the unmounted loop device alike.
  EXPECT_EQ(picture.LoopsOn(PlaceOf(st)), (std::vector<std::string>{"/dev/loop1", "/dev/loop2"}));
}

TEST(StoragePictureTest, ALoopDeviceSeesWhatElseStandsOnItsBackingFile) {
  Fixture fixture;
  const std::string file = fixture.File("disk.img");
  // Bytes 0 to 1 MiB. The file itself holds only a few bytes, so the ranges compared come from
  // offset and limit, not from its size.
  fixture.Loop("loop1", 1, file, 0, 1 << 20);
  fixture.Loop("loop2", 2, file, 2 << 20);  // apart from loop1's bytes
  fixture.Mount(2, "/m", "/nonexistent/loop2");
  // Bytes 512 KiB to 2.5 MiB: the first part lies in loop1's range and the last 512 KiB in that of
  // loop2, which begins at 2 MiB.
  fixture.Loop("loop3", 3, file, 512 << 10, 2 << 20);  // overlaps them both
  const StoragePicture picture = fixture.Picture();
  // The mounted loop2 is left out, since it shares no bytes with loop1 although both stand on the
  // same file.
  EXPECT_EQ(picture.InUse(Device(1)),
            std::vector<std::string>{"/dev/loop3 stands on the file behind this drive"});
  EXPECT_EQ(picture.InUse(Device(2)),
            (std::vector<std::string>{"/dev/loop2 mounted on /m",
                                      "/dev/loop3 stands on the file behind this drive"}));
}

TEST(MountTableTest, SourcesMountPointsAndOverlayLayers) {
  struct Case {
    const char* line;
    bool parses;
    std::string point, type, source, upper;
    std::vector<std::string> lowers;
  };
  // The kernel writes blanks as \040 and a comma inside an option as \054. In lowerdir= a colon
  // separates layers unless a backslash precedes it, and a double colon starts the data layers
  // without giving an empty one. lowerdir+= names one layer, so the colon in /b:c stays. Lines
  // without the lone dash before the file system type do not parse.
  const Case cases[] = {
      {"36 25 8:1 / /boot rw,relatime shared:1 - ext4 /dev/sda1 rw",
       true,
       "/boot",
       "ext4",
       "/dev/sda1",
       "",
       {}},
      {"37 25 0:40 / /mnt/with\\040blank rw - erofs /img/a\\040b.erofs ro",
       true,
       "/mnt/with blank",
       "erofs",
       "/img/a b.erofs",
       "",
       {}},
      {"52 32 0:44 / /m rw - overlay overlay rw,lowerdir=/l1:/l\\:2,upperdir=/u\\054x,"
       "workdir=/w",
       true,
       "/m",
       "overlay",
       "overlay",
       "/u,x",
       {"/l1", "/l:2"}},
      {"53 32 0:45 / /n rw - overlay overlay ro,lowerdir+=/a,lowerdir+=/b:c,datadir+=/d",
       true,
       "/n",
       "overlay",
       "overlay",
       "",
       {"/a", "/b:c", "/d"}},
      {"54 32 0:46 / /d rw - overlay overlay ro,lowerdir=/top::/data",
       true,
       "/d",
       "overlay",
       "overlay",
       "",
       {"/top", "/data"}},
      {"garbage", false, "", "", "", "", {}},
      {"36 25 8:1 / /boot rw", false, "", "", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MountEntry entry;
    ASSERT_EQ(ParseMountLine(c.line, entry), c.parses);
    // For a line that does not parse only the refusal is checked; what the entry then holds is
    // left open.
    if (!c.parses) continue;
    EXPECT_EQ(entry.mount_point, c.point);
    EXPECT_EQ(entry.fs_type, c.type);
    EXPECT_EQ(entry.source, c.source);
    EXPECT_EQ(entry.upper, c.upper);
    EXPECT_EQ(entry.lowers, c.lowers);
  }
}

}  // namespace
}  // namespace zeb
