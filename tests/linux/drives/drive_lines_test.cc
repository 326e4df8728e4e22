// The drive lines: binary sizes as lsblk shows them, escaping, the 80-column layout and the
// words for a drive in use, without access or of another sector size.
#include "platform/linux/drives/drive_lines.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux/base/display_text.h"

namespace zeb {
namespace {

TEST(DriveLinesTest, BinarySizesAsLsblkShowsThem) {
  struct Case {
    uint64_t bytes;
    const char* shown;
  };
  // The non-trivial ones were compared with lsblk on loop devices of that size.
  const Case cases[] = {
      {0, "0B"},
      {512, "512B"},
      {1023, "1023B"},
      {1024, "1K"},
      {1536, "1.5K"},
      {1048064, "1023.5K"},
      {67108864, "64M"},
      {512000512, "488.3M"},  // two drives the dialog shows alike as "0.512 GB"
      {512004096, "488.3M"},
      {1073741312, "1024M"},  // rounded up to the next whole number, as lsblk does
      {1610612736, "1.5G"},
      {3221225472, "3G"},
      {500107862016, "465.8G"},
      {1099511627264, "1024G"},
      {5368709120000, "4.9T"},
      {UINT64_MAX, "16E"},
  };
  for (const Case& c : cases) EXPECT_EQ(BinarySize(c.bytes), c.shown) << c.bytes;
}

// Escaping works byte by byte: a rejected sequence gives one \x with two lowercase hex digits for
// each of its bytes. U+0085 is valid UTF-8 but a control character, so both of its bytes, c2 and
// 85, are escaped.
TEST(DriveLinesTest, ControlCharactersAndInvalidUtf8AreEscaped) {
  struct Case {
    // std::string and not const char*, because the NUL case carries a zero byte in the middle and
    // needs its explicit length of 3.
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"/dev/sda", "/dev/sda"},
      {"Größe ü €", "Größe ü €"},               // printable UTF-8 stays
      {"a\x1b[2Jb", "a\\x1b[2Jb"},              // Esc: no terminal sequence
      {"disk\r/dev/sda", "disk\\x0d/dev/sda"},  // CR cannot rewrite the line
      {std::string("n\0l", 3), "n\\x00l"},      // NUL
      {"tab\tnl\n", "tab\\x09nl\\x0a"},         // every C0 control
      {"del\x7f", "del\\x7f"},
      {"nel\xc2\x85", "nel\\xc2\\x85"},  // C1 controls in UTF-8
      {"csi\xc2\x9b", "csi\\xc2\\x9b"},
      {"bad\xff\xfe", "bad\\xff\\xfe"},                    // bytes that are no UTF-8
      {"cut\xc3", "cut\\xc3"},                             // a sequence cut short
      {"over\xc0\xaf", "over\\xc0\\xaf"},                  // an overlong form
      {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80"},           // a surrogate
      {"big\xf4\x90\x80\x80", "big\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"back\\x41", "back\\\\x41"},                        // a backslash cannot fake an escape
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForDisplay(c.text), c.shown) << c.shown;
  // Columns are counted in characters, not bytes: ö and ß take two bytes each, so the word has 7
  // bytes but 5 columns.
  EXPECT_EQ(DisplayColumns("Größe"), 5u);
}

// A fresh, fully filled disk for each call, so a test can change its copy freely. The expected
// lines below depend on these exact values, including where they wrap.
DriveFacts Disk() {
  DriveFacts facts;
  facts.path = "/dev/sdb";
  facts.kernel_name = "sdb";
  facts.size_bytes = 500107862016;
  facts.logical_sector_bytes = 512;
  // Differs from the logical size, which is what adds "4096 physical" to the heading; the loop
  // device below has equal sizes and gets no such words.
  facts.physical_sector_bytes = 4096;
  facts.sector_bytes = 512;
  facts.model = "Samsung SSD 860 EVO 500GB";
  facts.serial = "S3Z9NB0K123456A";
  facts.transport = "sata";
  facts.rotational = false;
  facts.content_read = true;
  facts.table_type = "gpt";
  // The partitions follow one another without a gap: 1048576 + 536870912 = 537919488, the start of
  // sdb2. The empty label of sdb3 must leave no empty quotes in the output.
  facts.partitions = {{1, "sdb1", 1048576, 536870912, "vfat", "EFI"},
                      {2, "sdb2", 537919488, 400000000000, "ext4", "root"},
                      {3, "sdb3", 400537919488, 8589934592, "swap", ""}};
  // Not in partition order, to show that the lines keep the order of this list; swap comes after
  // the mounts.
  facts.mounts = {{"/dev/sdb2", "/"}, {"/dev/sdb1", "/boot/efi"}};
  facts.swaps = {"/dev/sdb3"};
  return facts;
}

TEST(DriveLinesTest, ADiskInUse) {
  // The heading reaches column 76 with "512-byte sectors,"; " 4096 physical" would take it to 90,
  // so it moves to a second line under a five-blank indent. The last argument is the sector size
  // zeb runs with; it matches the drive, so no hint about a switch follows.
  EXPECT_EQ(DriveLines(1, Disk(), 512),
            (std::vector<std::string>{
                "zeb: Festplatte 1 = /dev/sdb: 500107862016 bytes (465.8G), 512-byte sectors,",
                "     4096 physical",
                "     Samsung SSD 860 EVO 500GB, serial S3Z9NB0K123456A, sata, not rotational",
                "     gpt: sdb1 vfat \"EFI\", sdb2 ext4 \"root\", sdb3 swap",
                "     in use: /dev/sdb2 mounted on /; writes will be refused",
                "     in use: /dev/sdb1 mounted on /boot/efi; writes will be refused",
                "     in use: /dev/sdb3 used as swap; writes will be refused",
            }));
  // After the screen only what names the disk: the content may have changed meanwhile.
  const std::vector<std::string> all = DriveLines(1, Disk(), 512);
  // The three lines are the wrapped heading and the model line. A shorter path or size in Disk()
  // could bring the heading onto one line and change this count.
  EXPECT_EQ(DriveNameLines(1, Disk()), (std::vector<std::string>(all.begin(), all.begin() + 3)));
}

TEST(DriveLinesTest, WordsForEveryKindOfDrive) {
  DriveFacts loop;
  loop.path = "/dev/loop3";
  loop.size_bytes = 1048576;
  loop.logical_sector_bytes = 4096;
  loop.physical_sector_bytes = 4096;
  loop.sector_bytes = 4096;
  loop.transport = "loop";
  loop.backing_file = "/tmp/disk.img";
  loop.rotational = true;
  loop.content_read = true;
  loop.holders = {"dm-0"};
  // A file system directly on the device, without a partition table, takes the place of the
  // partition list.
  loop.fs_type = "ext4";
  loop.fs_label = "data";
  // Run with 512-byte sectors against a 4096-byte drive, which is what brings the closing hint.
  EXPECT_EQ(DriveLines(0, loop, 512),
            (std::vector<std::string>{
                "zeb: Festplatte 0 = /dev/loop3: 1048576 bytes (1M), 4096-byte sectors",
                "     loop, backing file /tmp/disk.img, rotational",
                "     ext4 \"data\"",
                "     in use: held by dm-0; writes will be refused",
                "     4096-byte sectors: start zeb with /4K, or every request fails",
            }));
  EXPECT_EQ(DriveLines(0, loop, 4096).size(), 4u);  // with /4K no hint

  DriveFacts image;
  image.kind = DriveKind::kImageFile;
  image.path = "old.img";
  image.size_bytes = 51200;
  image.logical_sector_bytes = 512;
  image.sector_bytes = 512;
  image.transport = "image file";
  // Content read but neither table nor file system set: only then may the text say that none was
  // found. The closed drive below was not read and gets no content line.
  image.content_read = true;
  // Each loop device gets its own line, worded without the "in use:" of mounts and holders.
  image.backs = {"/dev/loop3", "/dev/loop12"};
  EXPECT_EQ(DriveLines(2, image, 512),
            (std::vector<std::string>{
                "zeb: Festplatte 2 = old.img: 51200 bytes (50K), 512-byte sectors",
                "     image file",
                "     no partition table or file system found",
                "     backs /dev/loop3; writes will be refused",
                "     backs /dev/loop12; writes will be refused",
            }));

  DriveFacts closed;
  closed.path = "/dev/loop1";
  // Without access the reason takes the place of the size in the heading, and size and sectors
  // move to a line of their own.
  closed.accessible = false;
  closed.no_access = NoAccessReason(EACCES, false);
  closed.size_bytes = 1048576;
  closed.logical_sector_bytes = 512;
  closed.physical_sector_bytes = 512;
  closed.transport = "loop";
  EXPECT_EQ(DriveLines(0, closed, 512),
            (std::vector<std::string>{
                "zeb: Festplatte 0 = /dev/loop1: Permission denied, run zeb as root",
                "     1048576 bytes (1M), 512-byte sectors",
                "     loop",
            }));

  // The copy still has its ext4 type and label, yet the missing answer wins over them. Clearing
  // the holders and passing 4096 removes the lines that would otherwise follow, so back() is the
  // content line.
  DriveFacts unanswered = loop;
  unanswered.content_read = false;
  unanswered.content_unanswered = true;
  unanswered.holders.clear();
  EXPECT_EQ(DriveLines(0, unanswered, 4096).back(),
            "     content not read: the drive did not answer within 5 s");
}

// The advice to run as root follows only EACCES and EPERM, and the second argument, when true,
// drops it. A missing medium gets no advice, since root would not help there.
TEST(DriveLinesTest, NoAccessReasons) {
  EXPECT_EQ(NoAccessReason(EACCES, false), "Permission denied, run zeb as root");
  EXPECT_EQ(NoAccessReason(EPERM, false), "Operation not permitted, run zeb as root");
  EXPECT_EQ(NoAccessReason(EPERM, true), "Operation not permitted");
  EXPECT_EQ(NoAccessReason(ENOMEDIUM, false), "No medium found");
}

TEST(DriveLinesTest, LongAndHostileNamesStayWithin80Columns) {
  DriveFacts facts = Disk();
  // 90 characters without a blank cannot fit on one line, so the layout has to break inside the
  // word, yet never inside an escape such as \x1b.
  facts.path = "/tmp/" + std::string(90, 'x') + "\x1b[2J\r" + std::string(30, 'y') + ".img";
  facts.model = std::string(50, 'M') + " Modell Größe\x07";
  facts.serial = std::string(70, 'S');
  facts.transport = "sata";
  facts.partitions.clear();
  for (int i = 1; i <= 20; ++i) {
    facts.partitions.push_back(
        {i, "sdb" + std::to_string(i), 0, 0, "ext4", "label\n" + std::to_string(i)});
  }
  facts.mounts = {{"/dev/sdb2", "/mnt/" + std::string(100, 'm') + " \x1b]0;title\x07"}};
  const std::vector<std::string> lines = DriveLines(7, facts, 512);
  std::string all;
  for (const std::string& line : lines) {
    // Measured in columns, because the umlauts make a line longer in bytes than on the screen.
    EXPECT_LE(DisplayColumns(line), kDriveLineColumns) << line;
    // The cast matters where char is signed: the UTF-8 bytes of ö would be negative and fail the
    // comparison.
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    // Joins the lines again without their five-column margin: the "zeb: " line stays whole, the
    // others lose their indent. A blank at which a line was broken is not restored.
    all += line.substr(line.rfind("zeb: ", 0) == 0 ? 0 : 5);
  }
  EXPECT_EQ(lines[0].rfind("zeb: Festplatte 7 = /tmp/xxx", 0), 0u);
  // Nothing is lost on the way, and no escape is cut apart.
  EXPECT_NE(all.find(std::string(90, 'x') + "\\x1b[2J\\x0d" + std::string(30, 'y') + ".img"),
            std::string::npos)
      << all;
  // The blanks inside this entry are found again, so no line break fell on them.
  EXPECT_NE(all.find("sdb20 ext4 \"label\\x0a20\""), std::string::npos) << all;
  // No blank before "serial", because the line was broken there and the joining above does not put
  // it back.
  EXPECT_NE(all.find("Größe\\x07,serial " + std::string(70, 'S') + ", sata,"), std::string::npos)
      << all;
  EXPECT_NE(all.find(" \\x1b]0;title\\x07; writes will be refused"), std::string::npos) << all;
}

TEST(DriveLinesTest, ALabelCannotEndItsQuotes) {
  DriveFacts facts = Disk();
  // The label closes its quotes and imitates a second partition; only this one partition exists.
  // Its quotes must come out as \x22.
  facts.partitions = {{1, "sdb1", 0, 0, "vfat", "EFI\", sdb2 ext4 \"root"}};
  const std::vector<std::string> lines = DriveLines(0, facts, 512);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_NE(all.find("sdb1 vfat \"EFI\\x22, sdb2 ext4 \\x22root\""), std::string::npos) << all;
}

// Unknown words are passed over, not refused: /4KB, /8K and 4K without its slash leave the default
// of 512.
TEST(DriveLinesTest, SwitchesSelectTheSectorSize) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(SwitchSectorBytes(Args{}), 512u);
  EXPECT_EQ(SwitchSectorBytes(Args{"/4K"}), 4096u);
  EXPECT_EQ(SwitchSectorBytes(Args{"/4k"}), 4096u);
  EXPECT_EQ(SwitchSectorBytes(Args{"/2K"}), 2048u);
  EXPECT_EQ(SwitchSectorBytes(Args{"/4K", "/1K"}), 1024u);  // the last one counts
  EXPECT_EQ(SwitchSectorBytes(Args{"/4KB", "/8K", "4K"}), 512u);
}

}  // namespace
}  // namespace zeb
